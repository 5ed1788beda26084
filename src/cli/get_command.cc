#include <iostream>

#include "cli/commands.h"
#include "script/value_format.h"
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

void refuse(int code) {
  std::cerr << "dbv get: " << code << ": " << tools::store_error_text(code) << "\n";
  exit_status() = 1;
}

}  // namespace

void add_get_command(CLI::App& app) {
  struct Args {
    std::string path;
    std::string pointer;
  };
  auto args = std::make_shared<Args>();
  CLI::App* get = app.add_subcommand(
      "get", "Print the value a pointer designates: a string as its bytes, anything else as a script prints it.\n"
             "Exit status 1 with the store's error code on standard error");
  get->add_option("FILE", args->path, "the DBV file, opened read-only and shared")->required();
  get->add_option("POINTERHEX", args->pointer, "the pointer's six characters as 12 hexadecimal digits")->required();
  get->callback([args] {
    std::string pointer;
    if (!unhex(args->pointer, &pointer)) {
      std::cerr << "dbv get: POINTERHEX must be 12 hexadecimal digits, not \"" << args->pointer << "\"\n";
      exit_status() = 2;
      return;
    }
    int error = 0;
    std::unique_ptr<tools::StoreReader> reader = tools::StoreReader::open(args->path, &error);
    if (!reader) return refuse(error);
    tools::StoreValue v = reader->get(pointer);
    if (v.error != 0) return refuse(v.error);
    if (v.record) {
      std::cout << v.record_bytes;
    } else if (v.item.type() == ItemType::kCharacter) {
      std::cout << v.item.text();
    } else {
      std::cout << script::print_form(v.item) << "\n";
    }
    std::cout.flush();
  });
}

}  // namespace dbv::cli
