// The store's names for the little-endian fields of the DBV format.
#pragma once

#include "format/bytes.h"

namespace dbv::store {

using format::load_i16;
using format::load_i32;
using format::load_u16;
using format::load_u32;
using format::load_u64;
using format::store_i16;
using format::store_i32;
using format::store_u16;
using format::store_u32;
using format::store_u64;

}  // namespace dbv::store
