// The index of entry points in store/entries.h names, for every entry point of
// the table, the file that defines it.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dbv/store.h"
#include "store/entries.h"

namespace dbv::store {
namespace {

// Reads the text of store/entries.h into a map from function name to file, then checks it both
// ways. Each name in the entry table must lead to an indexed function, directly or through another
// name. Each indexed function must have exactly one entry of its own name and a definition in its
// file.
const std::string kStore = std::string(DBV_SOURCE_DIR) + "/src/store/";

// A file that cannot be opened gives an empty string, which then fails the checks as an empty
// index or an absent definition.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Function name -> the file the index places it in.
std::map<std::string, std::string> read_index() {
  std::map<std::string, std::string> index;
  std::istringstream header(read_file(kStore + "entries.h"));
  const std::regex file_line(R"(^// ([a-z_]+/[a-z_]+\.cc)$)");
  const std::regex declaration(R"(^void (v_[a-z]+)\(Core&, Frame&\);$)");
  std::string line, file;
  std::smatch m;
  // A file line holds until the next one, so v_setspare gets state/entries.cc from two lines up.
  while (std::getline(header, line)) {
    if (std::regex_match(line, m, file_line)) file = m[1];
    if (std::regex_match(line, m, declaration)) index[m[1]] = file;
  }
  return index;
}

std::string function_of(std::string_view entry) {
  std::string name(entry);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

TEST(EntryIndex, NamesTheFileOfEveryEntryPoint) {
  std::map<std::string, std::string> index = read_index();
  ASSERT_FALSE(index.empty());
  std::map<std::string, int> entries_per_function;
  for (std::string_view entry : Store::entry_names()) {
    std::string function = function_of(entry);
    if (index.count(function) == 0) {
      // A short name: another entry of the table runs the same function.
      const auto& table = entry_table();
      // V_RET becomes v_ret, which the index lacks; it passes because V_RETRIEVE runs the same
      // function and v_retrieve is indexed.
      auto same = std::find_if(table.begin(), table.end(), [&](const EntryPoint& e) {
        return e.name != entry && e.function == find_entry(entry)->function && index.count(function_of(e.name)) > 0;
      });
      EXPECT_NE(same, table.end()) << entry << " is not in the index of store/entries.h";
      continue;
    }
    ++entries_per_function[function];
  }
  for (const auto& [function, file] : index) {
    // A function that no entry led to counts as 0 here, so it fails just as a doubled one would.
    EXPECT_EQ(entries_per_function[function], 1) << function << " is in the index but no entry point of the table";
    ASSERT_FALSE(file.empty()) << function << " has no file above it in the index";
    // The definition must start a line, with these parameter names and the brace on that line.
    const std::regex definition("(^|\n)void " + function + R"(\(Core& core, Frame& frame\) \{)");
    EXPECT_TRUE(std::regex_search(read_file(kStore + file), definition))
        << function << " is not defined in " << file << ", where the index of store/entries.h places it";
  }
}

}  // namespace
}  // namespace dbv::store
