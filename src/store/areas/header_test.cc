/*
 * Checks the names derived from a path and the byte image of a new DBV file, with no store and no
 * disk involved. Two tables run derive_name and default_extension over drive prefixes, both
 * separators and over-long names. The last test compares the image with literal offsets and bytes
 * instead of the layout constants, so a changed constant fails here.
 */
#include <gtest/gtest.h>

#include "store/areas/areas.h"

namespace dbv::store {
namespace {

struct NameCase {
  const char* path;
  const char* alias;      // derive_name with the full stop
  const char* file_name;  // derive_name with the blank
};

TEST(DeriveName, TakesTheUpperCasedLastComponent) {
  const NameCase cases[] = {
      {"C:\\DATA\\NOTES.DBV", "NOTES", "NOTES.DBV"},
      {"c:notes.dbv", "NOTES", "NOTES.DBV"},
      {"data/notes.dbv", "NOTES", "NOTES.DBV"},
      {"ABCDEFGHIJKL.DBV", "ABCDEFGHIJ", "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJ", "ABCDEFGHIJKL"},
      {"C:\\DATA\\", "", ""},
      {"my notes.dbv", "MY", "MY"},
      {"\xe9t\xe9.dbv", "\xe9T\xe9", "\xe9T\xe9.DBV"},
  };
  for (const auto& c : cases) {
    // derive_name stops at 12 characters, so the alias needs the further cut that new_file_image
    // makes: ABCDEFGHIJKL becomes ABCDEFGHIJ.
    EXPECT_EQ(derive_name(c.path, '.').substr(0, 10), c.alias) << c.path;
    EXPECT_EQ(derive_name(c.path, ' '), c.file_name) << c.path;
  }
}

// The backward scan ends at a separator, so the full stop in OLD.DIR does not count, while a
// trailing one does.
TEST(DefaultExtension, AppendsOnlyWhenTheLastComponentHasNone) {
  const std::pair<const char*, const char*> cases[] = {
      {"NOTES", "NOTES.DBV"},
      {"OLD.DIR\\NOTES", "OLD.DIR\\NOTES.DBV"},
      {"old.dir/notes", "old.dir/notes.DBV"},
      {"NOTES.TXT", "NOTES.TXT"},
      {"NOTES.", "NOTES."},
      {"A:NOTES", "A:NOTES.DBV"},
      {"", ".DBV"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(default_extension(in), out) << in;
}

TEST(NewFileImage, IsTheExact1108Bytes) {
  std::string image = new_file_image("C:\\DATA\\NOTES.DBV", 7);
  ASSERT_EQ(image.size(), 1108u);
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(image[i]); };
  const std::uint8_t head[] = {0xDC, 0xFA, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < sizeof head; ++i) EXPECT_EQ(byte(i), head[i]) << i;
  EXPECT_EQ(byte(13), 2);
  EXPECT_EQ(byte(14), 7);
  EXPECT_EQ(image.substr(16, 6), std::string("NOTES\0", 6));
  EXPECT_EQ(image.substr(27, 10), std::string("NOTES.DBV\0", 10));
  EXPECT_EQ(byte(40), 1);
  EXPECT_EQ(byte(41), 0);
  // Slot 0 of the descent path, little-endian: 0x56 is 86, the first root's offset, then index -1.
  const std::uint8_t path[] = {0x56, 0, 0, 0, 0xFF, 0xFF};
  for (std::size_t i = 0; i < sizeof path; ++i) EXPECT_EQ(byte(48 + i), path[i]);
  const std::uint8_t root[] = {0, 0, 0, 0, 1, 11, 0x56, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  for (std::size_t i = 0; i < sizeof root; ++i) EXPECT_EQ(byte(86 + i), root[i]) << 86 + i;
  EXPECT_EQ(image.substr(108, 4), std::string(4, '\0'));  // sentinel link
  // 112 + 996 = 1108, and 'D' is the filler 0x44.
  EXPECT_EQ(image.substr(112), std::string(996, 'D'));
}

}  // namespace
}  // namespace dbv::store
