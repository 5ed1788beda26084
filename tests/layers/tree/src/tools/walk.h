#include <sys/stat.h>

#include "host/files.h"
#include "store/core.h"
