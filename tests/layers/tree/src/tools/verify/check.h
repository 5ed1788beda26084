#pragma once
#include "tools/common/bits.h"
#include "tools/pack/copy.h"
