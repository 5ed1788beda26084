// Every input a fuzz target once failed on (fuzz/regressions/TARGET/) runs
// again through the same code: it must end, without a crash or a memory error
// (the sanitizer build sees those).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/fuzz_inputs.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

std::vector<std::string> Inputs(const char* target) {
  std::vector<std::string> inputs;
  const auto dir = std::filesystem::path(DBV_SOURCE_DIR) / "fuzz" / "regressions" / target;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(FuzzRegressions, DamagedFilesThroughTheValueEntryPoints) {
  const auto inputs = Inputs("values");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& input : inputs) RunValueInput(Bytes(input), input.size());
}

TEST(FuzzRegressions, DamagedFilesThroughTheVerifier) {
  const auto inputs = Inputs("verify");
  ASSERT_FALSE(inputs.empty());
  for (const std::string& input : inputs) {
    const tools::Report report = tools::verify_dbv({Bytes(input), input.size()});
    EXPECT_FALSE(report.sound());
  }
}

TEST(FuzzRegressions, Scripts) {
  for (const std::string& input : Inputs("script")) RunScriptInput(Bytes(input), input.size());
}

}  // namespace
}  // namespace dbv::testing
