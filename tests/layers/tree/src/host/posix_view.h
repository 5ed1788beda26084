#include <sys/types.h>

#include "host/files.h"
