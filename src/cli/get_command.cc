/*
 * Registers the get subcommand and carries it out. Its callback settles on six pointer characters,
 * from hexadecimal digits or from a field of a dBase table, then opens the code page, then the
 * store, and prints the value found. Pointer and code page come first, so a mistake in the
 * arguments is reported before the store is opened. Refusals go to standard error and set
 * exit_status(): 2 where the request itself cannot be used, 1 where a file or the store fails.
 */
#include <iostream>

#include <filesystem>
#include <fstream>
#include "cli/commands.h"

#include "format/block.h"
#include "format/bytes.h"

#include "host/terminal.h"
#include "script/value_format.h"
#include "store/state/errors.h"
#include "store/values/pointer.h"
#include "tools/common/codepage.h"
#include "tools/common/error_text.h"
#include "tools/common/store_reader.h"
#include "tools/export/dbf_export.h"

namespace dbv::cli {

namespace {

// The six characters of the pointer a record's field holds; false with the
// exit status set when the table, record or field cannot give one.
bool pointer_in_table(const std::string& table, std::uint32_t record, const std::string& field, std::string* six) {
  tools::TableLayout layout;
  std::string error;
  auto refuse = [](const std::string& why, int status) {
    std::cerr << "dbv get: " << why << "\n";
    exit_status() = status;
    return false;
  };
  if (!tools::read_table_layout(table, {field}, &layout, &error)) {
    return refuse(error, layout.problem == tools::FieldsProblem::kNamed ? 2 : 1);
  }
  // Records count from 1. Zero has to be refused before the seek below, where record - 1 would
  // wrap to 4294967295.
  if (record == 0 || record > layout.records) {
    return refuse(
        table + ": has no record " + std::to_string(record) + " (it has " + std::to_string(layout.records) + ")", 2);
  }
  const tools::TableField* f = nullptr;
  for (const tools::TableField& candidate : layout.fields) f = candidate.pointer ? &candidate : f;
  std::ifstream file(table, std::ios::binary);
  // With a header of 161 bytes, records of 37 and a field at 21, record 3 is read at 161 + 2 * 37
  // + 21 = 256. The cast makes the product 64 bits wide, so a high record number does not wrap.
  file.seekg(static_cast<std::streamoff>(layout.header_length +
                                         static_cast<std::uint64_t>(record - 1) * layout.record_length + f->offset));
  six->assign(store::kPointerSize, '\0');
  file.read(six->data(), static_cast<std::streamsize>(six->size()));
  // A table that did not open, a failed seek and a short read all leave gcount below six, so this
  // one test covers them.
  if (file.gcount() != static_cast<std::streamsize>(six->size()))
    return refuse(table + ": record " + std::to_string(record) + " cannot be read", 1);
  return true;
}

// The prefix of the block at `offset`; false when the file holds none there.
bool read_prefix(const std::string& path, std::uint32_t offset, std::uint8_t (&prefix)[format::block::kPrefixSize]) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  file.read(reinterpret_cast<char*>(prefix), sizeof prefix);
  return file.gcount() == static_cast<std::streamsize>(sizeof prefix);
}

// Starts from the store's general text for the code and replaces it where the file shows a more
// exact cause. The code itself is printed unchanged either way.
void refuse(int code, const std::string& path, const std::string& pointer = "") {
  std::string why = tools::store_error_text(code);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) why = path + ": is a directory";
  // The store reads what lies past the end as free space; the user is told where it lies.
  store::ValuePointer p;
  // file_size sets ec anew, so the !ec below speaks of the size alone; without a size the offset
  // cannot be judged.
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  bool designates = !ec && store::parse_pointer(pointer, &p) == 0 && p.state == store::kPointerDesignates;
  // The last byte lies at size - 1, so an offset equal to the size is already outside: in a file
  // of 4096 bytes 4095 is inside, 4096 is not.
  if (code == store::err::kFreeBlock && designates && p.offset >= size) {
    why = "the pointer designates offset " + std::to_string(p.offset) + ", which lies beyond the end of the file at " +
          std::to_string(size);
  }
  // Only repair writes a block of that type: around bytes it could not read as anything.
  std::uint8_t prefix[format::block::kPrefixSize] = {};
  if (code == store::err::kNotReadable && designates && read_prefix(path, p.offset, prefix) &&
      prefix[format::block::kType] == format::type::kRefused) {
    why = "the bytes at " + std::to_string(p.offset) + " (" +
          std::to_string(format::block::space(format::load_i32(prefix + format::block::kLength))) +
          " bytes) were set aside by dbv repair, which could not read them as a value: they are kept as they "
          "were behind their first six bytes, as a block of type 21 (dbv dump shows it; the repair's report and "
          "backup have the rest)";
  }
  std::cerr << "dbv get: " << code << ": " << why << "\n";
  exit_status() = 1;
}

// The strings of a value, at any depth, from the code page into UTF-8; bytes
// with no text form stay as they are.
Item transcoded(const Item& item, const tools::Transcoder& codepage) {
  if (item.type() == ItemType::kCharacter) {
    std::optional<std::string> text = codepage.to_utf8(item.text());
    return text ? Item::Character(*text) : item;
  }
  if (item.type() != ItemType::kArray) return item;
  // A new array is built and the given item stays as it was; the recursion reaches strings in
  // arrays within arrays.
  auto elements = std::make_shared<Array>();
  for (const Item& e : *item.array()) elements->push_back(transcoded(e, codepage));
  return Item::FromArray(std::move(elements));
}

}  // namespace

void add_get_command(CLI::App& app) {
  struct Args {
    std::string path;
    std::string pointer;
    std::string codepage = "437";
    std::string table;
    std::uint32_t record = 0;
    std::string field;
  };
  // CLI11 writes into these variables and runs the callback during parsing, after this function
  // has returned; the shared pointer held by the callback keeps them alive until then.
  auto args = std::make_shared<Args>();
  CLI::App* get = app.add_subcommand(
      "get", "Print the value a pointer designates: a string transcoded from code page 437 (see --codepage),\n"
             "anything else as a script prints it.\n"
             "Exit status 1 with the store's error code on standard error");
  get->add_option("FILE", args->path, "the DBV file, opened read-only and shared")->required();
  CLI::Option* hex =
      get->add_option("POINTERHEX", args->pointer, "the pointer's six characters as 12 hexadecimal digits");
  CLI::Option* table =
      get->add_option("--table", args->table, "a dBase table (.DBF): the pointer a record's field holds")
          ->excludes(hex);
  get->add_option("--record", args->record, "the record, from 1")->needs(table);
  get->add_option("--field", args->field, "the pointer field, six characters wide")->needs(table);
  get->add_option("--codepage", args->codepage,
                  "code page of character values: 437, 850, 1252, any iconv name, or none for the bytes\n"
                  "(default with --table: the table's, when its language-driver byte names one)")
      ->capture_default_str();
  get->callback([args, get] {
    std::string pointer;
    if (!args->table.empty()) {
      // The count tells an absent --record from a given 0, which passes here and is refused by
      // pointer_in_table as no record.
      if (get->count("--record") == 0 || args->field.empty()) {
        std::cerr << "dbv get: --table needs --record and --field\n";
        exit_status() = 2;
        return;
      }
      if (!pointer_in_table(args->table, args->record, args->field, &pointer)) return;
      // An explicit --codepage wins over the table; a table that names none leaves the default
      // 437.
      if (get->count("--codepage") == 0) args->codepage = tools::table_codepage(args->table).value_or(args->codepage);
    } else if (args->pointer.empty()) {
      std::cerr << "dbv get: give POINTERHEX, or --table with --record and --field\n";
      exit_status() = 2;
      return;
    } else if (std::optional<std::string> six = tools::unhex(args->pointer);
               six && six->size() == store::kPointerSize) {
      // Twelve digits make six bytes: 202020202020 becomes six spaces. Text that does not decode,
      // or decodes to another length, takes the branch below.
      pointer = *six;
    } else {
      std::cerr << "dbv get: POINTERHEX must be 12 hexadecimal digits, not \"" << args->pointer << "\"\n";
      exit_status() = 2;
      return;
    }
    std::string problem;
    std::unique_ptr<tools::Transcoder> codepage = tools::Transcoder::open(args->codepage, &problem);
    if (!codepage) {
      std::cerr << "dbv get: " << problem << "\n";
      exit_status() = 2;
      return;
    }
    int error = 0;
    std::unique_ptr<tools::StoreReader> reader = tools::StoreReader::open(args->path, &error);
    if (!reader) return refuse(error, args->path);
    if (reader->through_journal()) {
      std::cerr << "dbv get: " << args->path
                << ": its journal holds an operation not yet applied; read as the store will see it once the "
                   "journal is applied, the files left as they are\n";
    }
    tools::StoreValue v = reader->get(pointer);
    if (v.error != 0) return refuse(v.error, args->path, pointer);
    // On a terminal the prompt must not land behind the value.
    std::string end = host::stdout_is_terminal() ? "\n" : "";
    // Record bytes go out as stored, without the code page. They and plain strings get no newline
    // when redirected, so the output is the exact value; the printed form of other types ends in
    // one everywhere.
    if (v.record) {
      std::cout << v.record_bytes << end;
    } else if (v.item.type() == ItemType::kCharacter) {
      std::cout << transcoded(v.item, *codepage).text() << end;
    } else {
      std::cout << script::print_form(transcoded(v.item, *codepage)) << "\n";
    }
    // Flushing here brings a write error into the stream's state while the command is still
    // running.
    std::cout.flush();
  });
}

}  // namespace dbv::cli
