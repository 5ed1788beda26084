// The value entry points on arbitrary file bytes (see testing/fuzz_inputs.h).
#include "testing/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dbv::testing::RunValueInput(data, size);
  return 0;
}
