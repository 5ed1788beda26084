// The sentences the tools print for the store's codes, DOS errors included.
#include "tools/common/error_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "dbv/errors.h"

namespace dbv::tools {
namespace {

// The expected texts show two ways a code carries a DOS error. In one it counts in tens: 5017 and
// 5337 lie 320 apart, for DOS errors 1 and 33. In the other it is added as it is: 8206 is 8201 + 5
// and 8300 is 8201 + 99, while 8301 is already a code of its own. Codes that fit nothing, such as
// 1234, get a sentence with the bare number.
TEST(StoreErrorText, SaysWhatEachCodeMeans) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {5027, "no such file"},
      {5057, "permission denied"},
      {5327, "the file is open exclusively in another program"},
      {5017, "the file cannot be opened (DOS error 1)"},
      {5337, "the file cannot be opened (DOS error 33)"},
      {5032, "a new DBV file cannot be created (DOS error 3)"},
      {7251, "the value's bytes could not be read (DOS error 5)"},
      {8206, "the header could not be read again (DOS error 5)"},
      {8201, "the header could not be read again"},
      {6201, "that is not a pointer: its six characters are not in the pointer form"},
      {6202, "that is not a pointer: its six characters are not in the pointer form"},
      {6203, "the pointer is not character"},
      {6207, "the block's counter differs from the pointer's: the value was replaced or released"},
      {6211, "no value block begins there (its type code is unknown)"},
      {6213, "the pointer designates free space: the value was released"},
      {6214, "the block would end beyond the end of the file"},
      {6215, "the block's length is negative"},
      {7307, "no usable DBV file is open"},
      {8102, "not a DBV file (its header is not valid)"},
      {8111, "the file is longer than a DBV file can be (2^31 - 1 bytes)"},
      {8112, "its journal holds operations the file lacks; a read-write open of the store applies them"},
      {8301, "a value of this type cannot be read back"},
      {8402, "the stored record is larger than any memory block"},
      {4001, "no memory to read a long string of the array"},
      {5201, "the file stayed locked by another program"},
      {5297, "the journal beside the file cannot be used: it could not be applied, or its name holds no plain file or "
             "no journal"},
      {5292, "a file at the new file's journal name is no journal: nothing was made"},
      {7103, "the value is too large: its block would end beyond 2^31 - 1 bytes, or exceed what one operation may "
             "write through the journal (255 MiB)"},
      // Codes of another base that a DOS error could also spell stay themselves.
      {7301, "the area holds no open file"},
      {7401, "no area has that alias or number"},
      {1234, "the store reports error 1234"},
      {6000, "the store reports error 6000"},
      {8301 - 1, "the header could not be read again (DOS error 99)"},
  };
  for (const auto& c : cases) EXPECT_EQ(store_error_text(c.code), c.text) << c.code;
}

// Walks the whole table, so a new entry is checked without any change here.
TEST(StoreErrorText, EveryCodeHasOneNameAndASentence) {
  std::set<std::string_view> names;
  int previous = 0;
  for (const ErrorCode& e : kErrorCodes) {
    // Strictly rising codes, starting above 0, also rule out two entries with the same code.
    EXPECT_GT(e.code, previous) << e.name;
    previous = e.code;
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_FALSE(e.sentence.empty()) << e.name;
    // Compares addresses: the lookup must return this very entry, not another one whose DOS error
    // form happens to spell the same number.
    EXPECT_EQ(find_error_code(e.code), &e) << e.name;
    // A nonzero form_of marks an entry that is another code with a certain DOS error in it, given
    // a sentence of its own. The two must differ by a multiple of ten, and the base must be one
    // that carries its errors in tens; a difference of 20 means DOS error 2.
    if (e.form_of != 0) {
      EXPECT_EQ((e.code - e.form_of) % 10, 0) << e.name;
      EXPECT_EQ(find_error_code(e.form_of)->carries, DosError::kTimesTen) << e.name;
    }
  }
}

// The table names each code by its constant, and lists every constant.
TEST(StoreErrorText, TheTableIsTheHeadersConstants) {
  // Reads the header as text from the source tree, because the names of constants cannot be listed
  // at run time. If it cannot be opened, the text and the map stay empty, and the comparison at
  // the end fails against a table that has entries.
  std::ifstream in(std::string(DBV_SOURCE_DIR) + "/include/dbv/errors.h");
  const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, int> constants;
  // Matches only declarations spelled exactly this way, with single spaces and a decimal value. A
  // constant written differently is not seen, so new ones must keep this form to be checked.
  const std::regex constant(R"(inline constexpr int (k\w+) = (\d+);)");
  // The iterator refers to the text and the expression without copying them, so both are named
  // objects that outlive the loop.
  for (std::sregex_iterator it(header.begin(), header.end(), constant), end; it != end; ++it) {
    // kNone is skipped, as the table has no entry for it.
    if ((*it)[1] != "kNone") constants[(*it)[1]] = std::stoi((*it)[2]);
  }
  std::map<std::string, int> listed;
  for (const ErrorCode& e : kErrorCodes) listed[std::string(e.name)] = e.code;
  // Comparing whole maps catches a constant without an entry, an entry without a constant, and a
  // name whose numbers differ.
  EXPECT_EQ(listed, constants);
}

}  // namespace
}  // namespace dbv::tools
