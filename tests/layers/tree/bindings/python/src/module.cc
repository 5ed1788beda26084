// A binding that reaches past the public API.
#include "dbv/api.h"
#include "store/core.h"
