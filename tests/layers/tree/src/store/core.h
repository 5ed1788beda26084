#include <vector>

#include "dbv/api.h"
