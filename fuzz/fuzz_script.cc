// The call-script parser and interpreter on arbitrary text (see testing/fuzz_inputs.h).
#include "testing/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dbv::testing::RunScriptInput(data, size);
  return 0;
}
