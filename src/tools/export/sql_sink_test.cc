// The SQL sink: every value quoted as both PostgreSQL and SQLite read it, and
// a value that its column's type cannot hold given as NULL, never as an error.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/common/row_sink.h"

namespace dbv::tools {
namespace {

TEST(SqlSink, QuotesNamesAndValuesAsBothDatabasesReadThem) {
  std::ostringstream out;
  std::vector<Column> columns{
      {"n\"ame", "CHAR(10)", true}, {"num", "NUMERIC(5,2)"}, {"ok", "BOOLEAN"}, {"day", "DATE"}, {"any", ""}};
  std::unique_ptr<RowSink> sink = sql_sink(out, "it's", columns);
  struct Case {
    Json row;
    std::string values;
  } cases[] = {
      {Json{{"n\"ame", "It's \\ ok"}, {"num", 1.5}, {"ok", true}, {"day", "2024-01-05"}, {"any", 7}},
       "'It''s \\ ok', 1.5, TRUE, '2024-01-05', '7'"},
      {Json{{"num", "****"}, {"ok", "T"}, {"day", "0"}, {"any", Json::parse(R"(["a", {"hex": "FF"}])")}},
       "NULL, NULL, NULL, NULL, '[\"a\",{\"hex\":\"FF\"}]'"},
      {Json{{"n\"ame", nullptr}, {"num", -3}, {"ok", false}, {"day", ""}, {"any", "line\nbreak"}},
       "NULL, -3, FALSE, NULL, 'line\nbreak'"},
  };
  for (const Case& c : cases) sink->write(c.row);
  std::string error;
  ASSERT_TRUE(sink->finish(&error)) << error;
  std::string want =
      "BEGIN;\nCREATE TABLE \"it's\" (\"n\"\"ame\" CHAR(10) PRIMARY KEY, \"num\" NUMERIC(5,2), \"ok\" BOOLEAN, "
      "\"day\" DATE, \"any\" TEXT);\n";
  for (const Case& c : cases) want += "INSERT INTO \"it's\" VALUES (" + c.values + ");\n";
  EXPECT_EQ(out.str(), want + "COMMIT;\n");
}

}  // namespace
}  // namespace dbv::tools
