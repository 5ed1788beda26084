// What the journal's parts are tested over: a file of known bytes in memory,
// seen through the fault injector, which counts the calls and fails them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/fault_files.h"
#include "testing/memory_files.h"

namespace dbv::journal {

class PartFixture : public ::testing::Test {
 protected:
  using FaultFiles = testing::FaultFiles;

  // The file holds `size` bytes, 'a' to 'z' over and over.
  explicit PartFixture(std::size_t size) : file(size, '\0') {
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  }
  void SetUp() override {
    std::uint32_t done = 0;
    ASSERT_EQ(memory.create("F", &handle), 0);
    ASSERT_EQ(memory.write_at(handle, 0, file.data(), size(), &done), 0);
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(file.size()); }
  // What the file holds now.
  std::string on_file() {
    std::uint32_t bytes = 0, done = 0;
    EXPECT_EQ(memory.size(handle, &bytes), 0);
    std::string out(bytes, '\0');
    EXPECT_EQ(memory.read_at(handle, 0, out.data(), bytes, &done), 0);
    return out;
  }

  std::string file;
  testing::MemoryFiles memory;
  FaultFiles faults{memory};
  int handle = 0;
};

}  // namespace dbv::journal
