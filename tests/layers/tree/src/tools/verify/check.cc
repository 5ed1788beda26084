#include "tools/verify/check.h"
