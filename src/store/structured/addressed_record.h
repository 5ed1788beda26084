// The store's name for the AddressedRecord layout (format/record.h).
#pragma once

#include "format/record.h"

namespace dbv::store {

namespace record = format::record;

}  // namespace dbv::store
