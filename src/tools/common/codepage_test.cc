/*
 * Checks the code page conversion towards UTF-8, the strictness of the UTF-8 check and the form of
 * the hexadecimal output.
 */
#include "tools/common/codepage.h"

#include <gtest/gtest.h>

namespace dbv::tools {
namespace {

TEST(Transcoder, ReadsEachCodePage) {
  struct Case {
    const char* page;
    std::string bytes;
    std::optional<std::string> utf8;
  };
  // Texts with a zero byte are built with an explicit length, since a plain literal would end at
  // it.
  const Case cases[] = {
      {"437", "\x82t\x82", "été"},
      {"437", std::string("\0\x9C", 2), std::string("\0£", 3)},
      {"850", "\xD5", "ı"},
      {"1252", "\x80", "€"},
      {"1252", "\x81", std::nullopt},  // undefined in that code page
      {"CP437", "\xE1", "ß"},
      {"none", "ést", "ést"},
      {"none", "\x82t", std::nullopt},
      {"NONE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + hex(c.bytes));
    std::string error;
    std::unique_ptr<Transcoder> t = Transcoder::open(c.page, &error);
    ASSERT_NE(t, nullptr) << error;
    EXPECT_EQ(t->to_utf8(c.bytes), c.utf8);
  }
  std::string error;
  // An unknown page must give null and an error that names it.
  EXPECT_EQ(Transcoder::open("99999", &error), nullptr);
  EXPECT_NE(error.find("99999"), std::string::npos);
}

TEST(Transcoder, Utf8IsCheckedStrictly) {
  // The refused sequences cover overlong forms (C0 80, E0 80 80), a surrogate (ED A0 80), a point
  // above 10FFFF (F4 90 80 80), cut-off sequences and a lone continuation byte.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},         {"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true},  {"\xC0\x80", false},
      {"\xE0\x80\x80", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
      {"\x80", false},         {"a\xC3", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << hex(bytes);
}

TEST(Transcoder, HexIsUpperCase) { EXPECT_EQ(hex(std::string("\x00\xAB\x7f", 3)), "00AB7F"); }

}  // namespace
}  // namespace dbv::tools
