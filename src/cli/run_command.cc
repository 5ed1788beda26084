/*
 * Runs a call script against a store session and passes on the interpreter's exit status. The
 * callback reads the whole script first, then opens the code page, then the session, and stops
 * with status 2 at the first of these that fails, so no session is opened for a script that cannot
 * be read.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/codepage_stream.h"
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
      // Tests cin and not the string stream: inserting an empty buffer sets the fail bit on the
      // string stream, yet empty input is a valid, empty script.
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

// Called once reading has failed, to find the likeliest reason; "-" skips the existence test
// because it names standard input and not a file.
std::string unreadable(const std::string& path) {
  std::error_code ec;
  if (path != "-" && !std::filesystem::exists(path, ec)) return "no such file";
  if (std::filesystem::is_directory(path, ec)) return "is a directory";
  return "cannot read the script";
}

}  // namespace

void add_run_command(CLI::App& app) {
  struct Arguments {
    std::string path;
    std::vector<std::string> script_arguments;
    std::string codepage = "none";
  };
  auto args = std::make_shared<Arguments>();
  CLI::App* run = app.add_subcommand("run", "Run a call script in the current directory");
  run->add_option("FILE", args->path, "the script; - reads standard input")->required();
  run->add_option("ARG", args->script_arguments,
                  "texts the script finds in the array ARGV: every word after FILE, options of dbv too");
  // A script's arguments are its own, whatever they look like, as an
  // interpreter's are; the options of `run` stand before FILE.
  run->positionals_at_end();
  run->add_option("--codepage", args->codepage,
                  "DOS code page of the application (437, 850, ...): string literals are written in UTF-8 and "
                  "stored in it, and ? prints back in UTF-8; none (the default) keeps the bytes as written");
  run->callback([args] {
    const std::string* path = &args->path;
    std::string source;
    if (!read_script(*path, &source)) {
      std::cerr << *path << ": " << unreadable(*path) << "\n";
      exit_status() = 2;
      return;
    }
    auto codepage = CodepageOption::open(args->codepage, std::cout, std::cerr);
    if (!codepage) {
      exit_status() = 2;
      return;
    }
    script::Options options;
    options.arguments = args->script_arguments;
    // The "--" that once had to stand before such arguments is still taken.
    if (!options.arguments.empty() && options.arguments.front() == "--") {
      // Drops the first "--" alone, so the list "--", "a", "--" reaches the script as "a", "--".
      options.arguments.erase(options.arguments.begin());
    }
    // Has to come before the options are moved into the session below. The code page is declared
    // ahead of the session, so it is also destroyed after it and its output stream lasts for the
    // whole run.
    codepage->configure(options);
    auto session = StoreSession::open(std::cerr, std::move(options));
    if (!session) {
      exit_status() = 2;
      return;
    }
    const std::string& name = *path;
    exit_status() = session->interpreter().run(source, name, codepage->out(), std::cerr);
  });
}

}  // namespace dbv::cli
