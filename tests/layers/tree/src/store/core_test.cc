#include "store/core.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "store/test_fixture.h"
#include "testing/temp.h"
#include "tools/walk.h"
