// Bytes as hexadecimal text and numbers as little-endian bytes.
#include <cstdint>

#include "script/builtins.h"

namespace dbv::script {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Gives 0 to 15 for a digit of either case and -1 for anything else, which unhex turns into an
// error.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lowest byte first: 0x1234 in 2 bytes gives 34 12. Bits above the requested bytes are dropped.
std::string little_endian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The reverse of little_endian. A string that is too short counts as filled up with zero bytes, so
// an empty one gives 0; bytes past the count are ignored.
std::uint32_t first_bytes(const CallArguments& args, int bytes) {
  const std::string& s = args.text(1);
  std::uint32_t value = 0;
  for (int i = 0; i < bytes && static_cast<std::size_t>(i) < s.size(); ++i) {
    // Without the step through unsigned char, a byte such as FF could be sign-extended and set all
    // the higher bits.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[static_cast<std::size_t>(i)])) << (8 * i);
  }
  return value;
}

Item hex(const CallArguments& args) {
  const std::string& s = args.text(1);
  // Checked before the loop, since each byte becomes two digits.
  if (s.size() * 2 > kMaxStringLength) args.fail("the result would pass 65535 bytes");
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index into kDigits.
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return Item::Character(std::move(out));
}

Item unhex(const CallArguments& args) {
  const std::string& h = args.text(1);
  if (h.size() % 2 != 0) args.fail("hexadecimal text needs an even number of digits");
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    // The even length checked above keeps i + 1 inside the string. "4a" gives 4 * 16 + 10 = 74,
    // the letter J.
    int high = digit_value(h[i]);
    int low = digit_value(h[i + 1]);
    if (high < 0 || low < 0) args.fail("'" + h.substr(i, 2) + "' is not hexadecimal");
    out += static_cast<char>(high * 16 + low);
  }
  return Item::Character(std::move(out));
}

// Two's complement: the bits a 16- or 32-bit integer of the value would hold.
Item i2bin(const CallArguments& args) {
  // For -2 the low 32 bits are FFFFFFFE, and the two bytes kept are FE FF.
  return Item::Character(little_endian(static_cast<std::uint32_t>(static_cast<std::uint64_t>(args.whole(1))), 2));
}
Item l2bin(const CallArguments& args) {
  return Item::Character(little_endian(static_cast<std::uint32_t>(static_cast<std::uint64_t>(args.whole(1))), 4));
}
Item bin2i(const CallArguments& args) {
  // Narrowing to 16 signed bits brings the sign back: FE FF reads as 65534 and becomes -2.
  return Item::Integer(static_cast<std::int16_t>(static_cast<std::uint16_t>(first_bytes(args, 2))));
}
// Stays unsigned, so FE FF is 65534 here.
Item bin2w(const CallArguments& args) { return Item::Integer(first_bytes(args, 2)); }
Item bin2l(const CallArguments& args) { return Item::Integer(static_cast<std::int32_t>(first_bytes(args, 4))); }

}  // namespace

const std::vector<BuiltinEntry>& binary_builtins() {
  static const std::vector<BuiltinEntry> table = {
      {"HEX", hex},     {"UNHEX", unhex}, {"I2BIN", i2bin}, {"L2BIN", l2bin},
      {"BIN2I", bin2i}, {"BIN2W", bin2w}, {"BIN2L", bin2l},
  };
  return table;
}

}  // namespace dbv::script
