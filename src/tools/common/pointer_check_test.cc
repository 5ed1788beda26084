// The tools refuse exactly the pointers the store refuses, with its codes.
#include "tools/common/pointer_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "testing/temp_store.h"

namespace dbv::tools {
namespace {

using namespace dbv::testing;
using Bytes = std::string;

TEST(PointerCheck, AgreesWithTheStore) {
  TempStore s;
  s.call("V_JOURNAL", {L(false)});
  ASSERT_EQ(s.call("V_USE", {C(s.file("P.DBV"))}).number(), 1);
  std::string text = s.call("V_REP", {C("a value of some length"), C("      ")}).text();
  std::string last = s.call("V_REP", {F(2.5), C("      ")}).text();
  // Writing "new" through `old` replaces the value behind it, while the test keeps the earlier
  // pointer for the stale case.
  std::string old = s.call("V_REP", {C("old"), C("      ")}).text();
  s.call("V_REP", {C("new"), C(old)});
  s.call("V_CLOSEALL");
  const Bytes sound = s.dir().read("P.DBV");
  const std::uint32_t at = 1108;  // the first block
  struct Case {
    const char* name;
    std::string pointer;
    std::function<void(Bytes&)> damage;
  };
  // Each damage edits the block `text` points to, where bytes 0 to 3 are the length, low byte
  // first, and byte 5 is the type. A 1 in byte 2 adds 65536 to a short length, more than this
  // small file holds; 0x80 in byte 3 sets the sign bit.
  const Case cases[] = {
      {"sound", text, nullptr},
      {"the last block", last, nullptr},
      {"blank", "      ", nullptr},
      {"stale", old, nullptr},
      {"letters", "ABCDEF", nullptr},
      {"top bits", std::string("\x80\x80\x80\x80\x80\xC0", 6), nullptr},
      {"short", "\x81\x82", nullptr},
      {"unknown type", text, [](Bytes& b) { b[at + 5] = 5; }},
      {"free", text, [](Bytes& b) { b[at + 5] = 0; }},
      {"past the end", text, [](Bytes& b) { b[at + 2] = 1; }},
      {"negative length", text, [](Bytes& b) { b[at + 3] = static_cast<char>(0x80); }},
      {"beyond the file", pointer_text(1u << 20, 1), nullptr},
  };
  std::set<int> codes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy of the sound bytes, so no damage carries over to the
    // next.
    Bytes b = sound;
    if (c.damage) c.damage(b);
    s.dir().write("D.DBV", b);
    ASSERT_EQ(s.call("V_USE", {C(s.file("D.DBV"))}).number(), 1);
    s.call("V_RETRIEVE", {C(c.pointer)});
    // Taken before V_CLOSEALL, so that the code is the one V_RETRIEVE left.
    int store = s.last_error();
    s.call("V_CLOSEALL");
    // The same bytes the store was given, checked in memory.
    PointerCheck check = check_pointer({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, c.pointer);
    EXPECT_EQ(check.code, store);
    codes.insert(store);
  }
  // 0, 6201, 6202, 6207, 6211, 6213, 6214, 6215 at least: every way to fail is met.
  EXPECT_GE(codes.size(), 8u);
}

}  // namespace
}  // namespace dbv::tools
