#include "store/core.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "../cli/main.h"
#include "tools/walk.h"
