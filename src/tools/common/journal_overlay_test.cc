// The files the tools read a live journal through change nothing, whatever
// the store under them asks.
#include "tools/common/journal_overlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/memory_files.h"

namespace dbv::tools {
namespace {

// Opening for reading has to succeed first, so that the refusals of write, write_at and write2_at
// concern a live handle and not a bad one.
TEST(JournalOverlayFiles, RefusesEveryChange) {
  testing::MemoryFiles memory;
  const std::string path = "/o/F.DBV";
  memory.bytes(path).assign({'a', 'b', 'c'});
  JournalOverlayFiles overlay(memory);
  int handle = 0;
  ASSERT_EQ(overlay.open(path, dos::kReadOnly | dos::kDenyNone, &handle), dos::kOk);
  std::uint32_t done = 0;
  int other = 0;
  // Each change is a closure under its name, so that a failure says which call got through. They
  // capture by reference and use the handle that the open above filled in.
  const std::vector<std::pair<const char*, std::function<int()>>> changes = {
      {"create", [&] { return overlay.create(path, &other); }},
      {"create_new", [&] { return overlay.create_new("/o/NEW.DBV", &other); }},
      {"write", [&] { return overlay.write(handle, "x", 1, &done); }},
      {"write_at", [&] { return overlay.write_at(handle, 0, "x", 1, &done); }},
      {"write2_at", [&] { return overlay.write2_at(handle, 0, "x", 1, "y", 1, &done); }},
      {"remove", [&] { return overlay.remove(path); }},
  };
  for (const auto& [name, change] : changes) EXPECT_EQ(change(), dos::kAccessDenied) << name;
  EXPECT_EQ(overlay.close(handle), dos::kOk);
  // A refusal code alone would not show that the inner files stayed untouched, so the store
  // underneath is looked at directly: the old file is there with its three bytes, and no new one
  // has appeared.
  ASSERT_TRUE(memory.has(path));
  EXPECT_FALSE(memory.has("/o/NEW.DBV"));
  EXPECT_EQ(std::string(memory.bytes(path).begin(), memory.bytes(path).end()), "abc");
}

}  // namespace
}  // namespace dbv::tools
