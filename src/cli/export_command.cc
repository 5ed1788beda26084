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
  bool salvage = false;
};

// A partial export is no success unless only what can be had was asked for.
constexpr int kPartial = 3;

int partial(const Args& args, const std::string& why) {
  std::cerr << "dbv export: " << args.path << ": exported, with values that could not be read (" << why << ")\n";
  return args.salvage ? 0 : kPartial;
}

using SinkFactory = std::function<std::unique_ptr<tools::RowSink>(const std::vector<std::string>&, std::string*)>;

SinkFactory sink_factory(const Args& args, const std::string& sqlite_table) {
  return [&args, sqlite_table](const std::vector<std::string>& columns, std::string* error) {
    if (!args.sqlite.empty()) return tools::sqlite_sink(args.sqlite, sqlite_table, columns, error);
    if (args.format == "csv") return tools::csv_sink(std::cout, columns);
    return tools::jsonl_sink(std::cout);
  };
}

int fail(const std::string& error) {
  if (error == tools::kOutputNotWritten) {
    output_failed("export");
  } else {
    std::cerr << "dbv export: " << error << "\n";
  }
  return 1;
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
  std::string damage;
  if (!file->report.sound()) {
    damage = std::to_string(file->report.finding_count()) + " findings, see dbv check";
  }
  if (!args.table.empty()) {
    tools::TableExportOptions options;
    options.pointer_fields = args.fields;
    options.codepage = codepage.get();
    options.make_sink = sink_factory(args, tools::table_name(args.table));
    tools::TableExportCount count;
    if (!tools::export_table(args.table, file->image.bytes, file->report, options, &count, &error)) {
      return fail(error);
    }
    if (count.unresolved != 0) {
      std::string unresolved = std::to_string(count.unresolved) + " pointer fields did not validate, see _errors";
      damage = damage.empty() ? unresolved : damage + "; " + unresolved;
    }
    return damage.empty() ? 0 : partial(args, damage);
  }
  std::unique_ptr<tools::RowSink> sink = sink_factory(args, "dbv_values")(tools::value_columns(), &error);
  if (!sink) {
    std::cerr << "dbv export: " << error << "\n";
    return 1;
  }
  tools::Progress progress(std::cerr, tools::stderr_is_terminal(), "exporting", file->image.bytes.size());
  tools::ExportCount count = tools::export_values(file->image.bytes, file->report, *codepage, *sink,
                                                 [&](std::uint64_t offset) { progress.update(offset); });
  if (!sink->finish(&error)) return fail(error);
  if (count.unreadable != 0) {
    std::string blocks = std::to_string(count.unreadable) + " blocks do not hold what their type says";
    damage = damage.empty() ? blocks : damage + "; " + blocks;
  }
  return damage.empty() ? 0 : partial(args, damage);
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
  exp->add_flag("--salvage", args->salvage,
                "exit 0 when some values could not be read (default: exit 3), for only what can be had");
  exp->callback([args] { exit_status() = run_export(*args); });
}

}  // namespace dbv::cli
