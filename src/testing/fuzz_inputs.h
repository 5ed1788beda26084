// What the value and script fuzz targets do with one input, shared with the
// tests that replay the inputs the fuzzers once failed on (fuzz/regressions/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbv::testing {

// Input: one byte of flags, one byte n, n six-byte pointers, then the bytes of
// a DBV file. The file is opened (shared or exclusive, journal on or off) and
// every pointer is read whole and in part, walked with V_READELEM, read as an
// array, then replaced or released; then one new value is stored.
void RunValueInput(const std::uint8_t* data, std::size_t size);

// Input: a call script. The store's files live in memory, and FILEHEX, FILEPUT
// and the others reach them there; SLEEP does not sleep; a run stops after
// 20000 steps.
void RunScriptInput(const std::uint8_t* data, std::size_t size);

}  // namespace dbv::testing
