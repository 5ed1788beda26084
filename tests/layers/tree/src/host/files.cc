#include "host/files.h"

#include <unistd.h>

#include "dbv/api.h"
#include "store/core.h"
