// The public API alone, under a row that names more.
#include "dbv/api.h"
