#include "tools/pack/copy.h"
