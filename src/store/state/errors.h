// The store's error codes, as every program sees them (dbv/errors.h). A
// failure is reported only through last_error.
#pragma once

#include "dbv/errors.h"

namespace dbv::store {

namespace err = ::dbv::err;

}  // namespace dbv::store
