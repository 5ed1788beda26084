// `dbv import`: the rows of `dbv export` (one value a line) or of `dbv export
// --table` (one record a line) stored in a new DBV file through the store's
// own V_REP, and a table's pointer fields rewritten to the new pointers, in a
// new table or in place with the original kept as a backup.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "tools/common/codepage.h"

namespace dbv::tools {

struct ImportOptions {
  // The table whose pointer fields are rewritten; empty for none. Rows of
  // `export --table` need it: they name the records whose values they hold.
  std::string table;
  // The fields holding pointers, as `export --table` takes them.
  std::vector<std::string> pointer_fields;
  // Where the rewritten table goes, with its memo files beside it under its
  // name; empty: in place, the original kept as NAME.bak.
  std::string table_output;
  const Transcoder* codepage = nullptr;  // REQUIRES: set; the code page strings are stored in
  // Make blank the pointers whose value the rows do not hold, instead of refusing.
  bool force = false;
  std::string input_name = "-";  // the rows' file, for messages
};

// A pointer field of the table that gets no value from the rows.
struct LostPointer {
  std::uint32_t record = 0;  // from 1
  std::string field;
  std::string why;
};

struct ImportResult {
  bool imported = false;  // the new files are in place
  std::string problem;
  bool usage = false;       // a field named is missing or not six characters wide, or rows that need a table
  bool table_rows = false;  // the rows were those of export --table
  std::size_t rows = 0;
  std::size_t values = 0;     // values stored
  std::uint64_t bytes = 0;    // the new file's size
  std::uint32_t records = 0;  // of the table
  std::vector<std::string> pointer_fields;
  std::size_t pointers = 0;       // pointer fields now designating a value of the new file
  std::size_t lost_count = 0;     // made blank with force
  std::vector<LostPointer> lost;  // the first few
  std::string table_written;
  std::string backup;
};

// REQUIRES: `dbv_path` names no file yet.
ImportResult import_rows(Files& files, std::istream& rows, const std::string& dbv_path, const ImportOptions& options);

}  // namespace dbv::tools
