#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "tools/dbf_export.h"
#include "tools/progress.h"
#include "tools/value_export.h"

namespace dbv::cli {

namespace {

struct Args {
  std::string path;
  std::string codepage = "437";
  std::string format = "jsonl";
  std::string sqlite;
  std::string table;
  std::vector<std::string> fields;
};

using SinkFactory = std::function<std::unique_ptr<tools::RowSink>(const std::vector<std::string>&, std::string*)>;

SinkFactory sink_factory(const Args& args, const std::string& sqlite_table) {
  return [&args, sqlite_table](const std::vector<std::string>& columns, std::string* error) {
    if (!args.sqlite.empty()) return tools::sqlite_sink(args.sqlite, sqlite_table, columns, error);
    if (args.format == "csv") return tools::csv_sink(std::cout, columns);
    return tools::jsonl_sink(std::cout);
  };
}

int run_export(const Args& args) {
  std::string error;
  std::unique_ptr<tools::Transcoder> codepage = tools::Transcoder::open(args.codepage, &error);
  if (!codepage) {
    std::cerr << "dbv export: " << error << "\n";
    return 2;
  }
  std::optional<WalkedFile> file = walk_dbv_file("export", args.path, std::cerr);
  if (!file || !require_dbv("export", args.path, *file, std::cerr)) return 1;
  if (!file->report.sound()) {
    std::cerr << "dbv export: " << args.path << ": " << file->report.findings.size()
              << " findings (see dbv check); exporting what the walk could place\n";
  }
  if (!args.table.empty()) {
    tools::TableExportOptions options;
    options.pointer_fields = args.fields;
    options.codepage = codepage.get();
    options.make_sink = sink_factory(args, tools::table_name(args.table));
    tools::TableExportCount count;
    if (!tools::export_table(args.table, file->image.bytes, file->report, options, &count, &error)) {
      std::cerr << "dbv export: " << error << "\n";
      return 1;
    }
    if (count.unresolved != 0) {
      std::cerr << "dbv export: " << count.unresolved << " pointer fields did not validate (see _errors)\n";
    }
    return 0;
  }
  std::unique_ptr<tools::RowSink> sink = sink_factory(args, "dbv_values")(tools::value_columns(), &error);
  if (!sink) {
    std::cerr << "dbv export: " << error << "\n";
    return 1;
  }
  tools::Progress progress(std::cerr, tools::stderr_is_terminal(), "exporting", file->image.bytes.size());
  tools::export_values(file->image.bytes, file->report, *codepage, *sink,
                       [&](std::uint64_t offset) { progress.update(offset); });
  if (!sink->finish(&error)) {
    std::cerr << "dbv export: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

void add_export_command(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* exp = app.add_subcommand(
      "export", "Write every live value as one JSON object a line (pointer, type, value);\n"
                "with --table, every record of a dBase table with its pointer fields resolved");
  exp->add_option("FILE", args->path, "the DBV file")->required();
  exp->add_option("--codepage", args->codepage, "code page of character values: 437, 850, 1252, any iconv name, or none")
      ->capture_default_str();
  exp->add_option("--format", args->format, "jsonl or csv")->check(CLI::IsMember({"jsonl", "csv"}))->capture_default_str();
  exp->add_option("--sqlite", args->sqlite, "write a table of this SQLite database instead");
  exp->add_option("--table", args->table, "a dBase table (.DBF) whose records to export");
  exp->add_option("--field", args->fields, "a pointer field of the table (repeatable; default: every C(6) field)")
      ->needs("--table");
  exp->callback([args] { exit_status() = run_export(*args); });
}

}  // namespace dbv::cli
