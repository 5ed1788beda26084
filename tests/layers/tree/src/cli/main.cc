#include "cli/main.h"

#include <editline/readline.h>

#include "testing/temp.h"
#include "tools/walk.h"
