#include <vector>

#include "dbv/api.h"
#include "store/journal/log.h"
