#pragma once
#include "tools/verify/check.h"
