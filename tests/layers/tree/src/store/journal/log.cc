#include "store/journal/log.h"

#include "store/core.h"
