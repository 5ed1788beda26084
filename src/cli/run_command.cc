#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "cli/store_session.h"

namespace dbv::cli {

namespace {

bool read_script(const std::string& path, std::string* source) {
  // A directory or an unreadable device fails by throwing from the stream.
  try {
    if (path == "-") {
      std::ostringstream all;
      all << std::cin.rdbuf();
      *source = all.str();
      return !std::cin.bad();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    source->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
  } catch (const std::exception&) {
    return false;
  }
}

std::string unreadable(const std::string& path) {
  std::error_code ec;
  if (path != "-" && !std::filesystem::exists(path, ec)) return "no such file";
  if (std::filesystem::is_directory(path, ec)) return "is a directory";
  return "cannot read the script";
}

}  // namespace

void add_run_command(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* run = app.add_subcommand("run", "Run a call script in the current directory");
  run->add_option("FILE", *path, "the script; - reads standard input")->required();
  run->callback([path] {
    std::string source;
    if (!read_script(*path, &source)) {
      std::cerr << *path << ": " << unreadable(*path) << "\n";
      exit_status() = 2;
      return;
    }
    auto session = StoreSession::open(std::cerr);
    if (!session) {
      exit_status() = 2;
      return;
    }
    const std::string& name = *path;
    exit_status() = session->interpreter().run(source, name, std::cout, std::cerr);
  });
}

}  // namespace dbv::cli
