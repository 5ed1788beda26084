// `dbv pack`: a new DBV file holding only the values that the application's
// tables designate, one after the other in table and record order behind a
// tree that holds only its sentinel; the tables' pointer fields rewritten to
// the new places in copies of the tables (only those six bytes of each record
// change), and the new files put in place of the old ones, which are kept as
// NAME.bak (NAME.bak.1 ... when earlier backups are there). Every value block
// is copied as it is, prefix and counter included, so values of every type
// survive and a new pointer differs from the old one in its offset only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbv/files.h"

namespace dbv::tools {

struct PackOptions {
  std::vector<std::string> tables;
  // The fields holding pointers, and no other; empty means as `export
  // --table` chooses them, refusing a field that holds pointers and text.
  std::vector<std::string> pointer_fields;
  bool keep_unreferenced = false;  // copy values no table designates behind the others
  std::string map_path;            // a CSV of every old pointer and its new one
  bool force = false;              // drop pointers that do not validate instead of refusing
  bool dry_run = false;            // report without writing anything
  // A new DBV file to pack into, the tables rewritten beside it under their
  // own names (with their memo files); the originals are left as they are.
  // Empty: the files are packed in place, the originals kept as backups.
  std::string output;
  std::function<void(const std::string& phase, std::uint64_t done, std::uint64_t total)> progress;
};

struct PackTable {
  std::string path;
  std::vector<std::string> pointer_fields;
  std::uint32_t records = 0;
  std::size_t pointers = 0;  // non-blank pointer fields
  std::size_t dropped = 0;   // pointers that did not validate, made blank with --force
  std::vector<std::string> index_files;
};

struct PointerProblem {
  std::string table;
  std::uint32_t record = 0;  // from 1
  std::string field;
  std::string pointer;  // hexadecimal
  int code = 0;         // the store's code; 0 when the store's check passes but no block begins there
  std::string error;
};

struct PackResult {
  bool packed = false;  // the new files are in place (never with dry_run)
  std::string problem;
  bool refused_fields = false;  // a field named is missing or not six characters wide

  std::uint64_t bytes_before = 0;
  std::uint64_t bytes_after = 0;  // what the new file holds (would hold, with dry_run)
  std::size_t values_before = 0;
  std::uint64_t value_bytes_before = 0;
  std::size_t values_kept = 0;
  std::size_t unreferenced_kept = 0;
  std::size_t values_dropped = 0;
  std::uint64_t bytes_dropped = 0;
  std::vector<PackTable> tables;
  std::vector<PointerProblem> invalid;  // the first few
  std::size_t invalid_count = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> backups;
  std::vector<std::string> written;  // with an output: the new files
};

// Where a table goes when its DBV file is packed into `output`: beside it, under its own name.
std::string packed_table_path(const std::string& output, const std::string& table);

PackResult pack_dbv(Files& files, const std::string& dbv_path, const PackOptions& options);

}  // namespace dbv::tools
