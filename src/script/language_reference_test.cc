// The language's own tables against the interpreter and against docs/cli.md:
// every helper, entry point, error code and operator is described, every
// example runs, and the reference in the manual is the one the tables make.
// DBV_UPDATE_REFERENCE=1 writes the tables' reference into docs/cli.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "dbv/errors.h"
#include "dbv/store.h"
#include "script/builtins.h"
#include "script/language.h"
#include "script/lexer.h"
#include "script/script_fixture.h"

namespace dbv::script {
namespace {

// DBV_SOURCE_DIR must come from the build as a string literal. The path leads into the source
// tree, so update mode changes the manual there.
const std::string kManual = std::string(DBV_SOURCE_DIR) + "/docs/cli.md";
// The newline belongs to the marker, so the compared region starts on the next line.
const std::string kBegin = "<!-- language reference: made from src/script/language.cc -->\n";
const std::string kEnd = "<!-- end of the language reference -->\n";

std::string slurp(const std::string& path) {
  // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, and
  // the marker search then fails.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename Table>
std::set<std::string> names_of(const Table& table) {
  // Works for any table whose rows have a name; repeated names collapse into one.
  std::set<std::string> names;
  for (const auto& entry : table) names.emplace(entry.name);
  return names;
}

TEST(LanguageReference, DescribesEveryHelperFunction) {
  std::set<std::string> helpers;
  for (std::string_view name : builtin_names()) helpers.emplace(name);
  EXPECT_EQ(names_of(functions()), helpers);
  // The set hides repeats: two rows for LEN would pass the comparison above, but make the table
  // longer than the set.
  EXPECT_EQ(functions().size(), helpers.size()) << "a function described twice";
}

TEST(LanguageReference, DescribesEveryEntryPoint) {
  std::set<std::string> entries;
  for (std::string_view name : Store::entry_names()) entries.emplace(name);
  EXPECT_EQ(names_of(entry_points()), entries);
}

TEST(LanguageReference, DescribesEveryErrorCodeOfTheStore) {
  std::set<int> defined;
  for (const ErrorCode& e : kErrorCodes) {
    // Codes with a form_of other than 0 are left out, as error_codes() has no rows for them.
    if (e.form_of == 0) defined.insert(e.code);
  }
  ASSERT_FALSE(defined.empty());
  std::set<int> described;
  for (const ErrorCodeEntry& e : error_codes()) described.insert(e.code);
  EXPECT_EQ(described, defined);
  std::regex code(R"(\d{4})");
  for (const EntryPointEntry& e : entry_points()) {
    // The regex iterator needs std::string iterators, and this copy must outlive the loop.
    std::string errors(e.errors);
    for (std::sregex_iterator it(errors.begin(), errors.end(), code), end; it != end; ++it) {
      EXPECT_EQ(described.count(std::stoi(it->str())), 1u) << e.name << " names " << it->str();
    }
  }
}

TEST(LanguageReference, ShowsEverySymbolTheLexerKnows) {
  std::string forms;
  for (const auto* table : {&statements(), &operators()}) {
    // The blank keeps the end of one form and the start of the next from joining into a symbol
    // neither contains.
    for (const LanguageEntry& entry : *table) forms += std::string(entry.form) + " ";
  }
  for (const Symbol& symbol : symbols()) EXPECT_NE(forms.find(symbol.text), std::string::npos) << symbol.text;
  for (const char* word : {".NOT.", ".AND.", ".OR.", "ELSEIF", "ELSE", "ENDIF", "STEP", "NEXT", "ENDDO"}) {
    EXPECT_NE(forms.find(word), std::string::npos) << word;
  }
}

TEST(LanguageReference, EveryExampleRuns) {
  auto check = [](std::string_view name, std::string_view example) {
    // A new fixture for each example, so none can lean on variables an earlier one assigned.
    ScriptFixture fixture;
    ScriptRun run = fixture.run(std::string(example));
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "") << name;
  };
  for (const auto* table : {&statements(), &operators(), &functions()}) {
    for (const LanguageEntry& entry : *table) check(entry.name, entry.example);
  }
  for (const EntryPointEntry& entry : entry_points()) check(entry.name, entry.example);
}

TEST(LanguageReference, IsTheOneInTheManual) {
  std::string manual = slurp(kManual);
  std::size_t begin = manual.find(kBegin);
  std::size_t end = manual.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << kManual << " lacks " << kBegin;
  ASSERT_NE(end, std::string::npos) << kManual << " lacks " << kEnd;
  begin += kBegin.size();
  std::string written = manual.substr(begin, end - begin);
  // The added newlines leave a blank line after the opening marker and before the closing one.
  std::string made = "\n" + reference_markdown() + "\n";
  const char* update = std::getenv("DBV_UPDATE_REFERENCE");
  // The null test must come before the string is built from update.
  if (written != made && update != nullptr && std::string(update) == "1") {
    // Replaces only the text between the markers; the rest is written back as read.
    manual.replace(begin, end - begin, made);
    std::ofstream(kManual, std::ios::binary | std::ios::trunc) << manual;
    // Lets the run that updates the manual pass too.
    written = made;
  }
  EXPECT_EQ(written, made) << "run the test with DBV_UPDATE_REFERENCE=1 to write the reference into " << kManual;
}

}  // namespace
}  // namespace dbv::script
