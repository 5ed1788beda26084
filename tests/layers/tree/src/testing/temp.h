#include <sys/types.h>

#include "store/core.h"
