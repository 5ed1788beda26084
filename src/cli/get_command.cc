#include <iostream>

#include "cli/commands.h"
#include <filesystem>
#include <fstream>

#include "format/block.h"
#include "format/bytes.h"

#include "host/terminal.h"
#include "script/value_format.h"
#include "store/state/errors.h"
#include "store/values/pointer.h"
#include "tools/codepage.h"
#include "tools/error_text.h"
#include "tools/store_reader.h"

namespace dbv::cli {

namespace {

// The six characters that twelve hexadecimal digits spell.
bool unhex(const std::string& text, std::string* bytes) {
  if (text.size() != 12) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (char c : text.substr(i, 2)) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : std::isxdigit(static_cast<unsigned char>(c))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

// The prefix of the block at `offset`; false when the file holds none there.
bool read_prefix(const std::string& path, std::uint32_t offset, std::uint8_t (&prefix)[format::block::kPrefixSize]) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  file.read(reinterpret_cast<char*>(prefix), sizeof prefix);
  return file.gcount() == static_cast<std::streamsize>(sizeof prefix);
}

void refuse(int code, const std::string& path, const std::string& pointer = "") {
  std::string why = tools::store_error_text(code);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) why = path + ": is a directory";
  // The store reads what lies past the end as free space; the user is told where it lies.
  store::ValuePointer p;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  bool designates = !ec && store::parse_pointer(pointer, &p) == 0 && p.state == store::kPointerDesignates;
  if (code == store::err::kFreeBlock && designates && p.offset >= size) {
    why = "the pointer designates offset " + std::to_string(p.offset) +
          ", which lies beyond the end of the file at " + std::to_string(size);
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
  };
  auto args = std::make_shared<Args>();
  CLI::App* get = app.add_subcommand(
      "get", "Print the value a pointer designates: a string transcoded from code page 437 (see --codepage),\n"
             "anything else as a script prints it.\n"
             "Exit status 1 with the store's error code on standard error");
  get->add_option("FILE", args->path, "the DBV file, opened read-only and shared")->required();
  get->add_option("POINTERHEX", args->pointer, "the pointer's six characters as 12 hexadecimal digits")->required();
  get->add_option("--codepage", args->codepage,
                  "code page of character values: 437, 850, 1252, any iconv name, or none for the bytes")
      ->capture_default_str();
  get->callback([args] {
    std::string pointer;
    if (!unhex(args->pointer, &pointer)) {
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
    if (v.record) {
      std::cout << v.record_bytes << end;
    } else if (v.item.type() == ItemType::kCharacter) {
      std::cout << transcoded(v.item, *codepage).text() << end;
    } else {
      std::cout << script::print_form(transcoded(v.item, *codepage)) << "\n";
    }
    std::cout.flush();
  });
}

}  // namespace dbv::cli
