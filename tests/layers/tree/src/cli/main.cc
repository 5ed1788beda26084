#include "cli/main.h"

#include <editline/readline.h>

#include "host/posix_view.h"
#include "testing/temp.h"
#include "tools/walk.h"
