/*
 * Exports what a DBV file holds as JSON lines, CSV, SQL or a SQLite table. run_export settles the
 * code page first, then opens the file and takes one of two paths. With a table, it walks the file
 * to collect block places and then exports the table's records; without one, each region goes to
 * the value exporter during the walk. Both paths gather problems in one damage text, which turns
 * the exit status from 0 to 3 unless --salvage was given.
 */
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "cli/output_guard.h"
#include "tools/export/dbf_export.h"
#include "tools/export/value_export.h"

namespace dbv::cli {

namespace {

struct Args {
  std::string path;
  std::string codepage = "437";
  std::string format = "jsonl";
  std::string sqlite;
  std::string table;
  std::vector<std::string> fields;
  std::vector<std::string> columns;
  bool skip_deleted = false;
  std::string memo;
  bool no_memo = false;
  bool salvage = false;
  // Tells a typed --codepage from the default 437, since only the default gives way to the table's
  // own page.
  bool codepage_given = false;
};

// A partial export is no success unless only what can be had was asked for.
constexpr int kPartial = 3;

// Called once the export has finished with damage noted. The message goes out either way;
// --salvage changes only the status, from 3 to 0.
int partial(const Args& args, const std::string& why) {
  std::cerr << "dbv export: " << args.path << ": exported, with values that could not be read (" << why << ")\n";
  return args.salvage ? 0 : kPartial;
}

using SinkFactory = std::function<std::unique_ptr<tools::RowSink>(const std::vector<tools::Column>&, std::string*)>;

// The returned function keeps args by reference and the table name by copy, so args must outlive
// it. --sqlite is tested first and so wins over --format, and anything but csv or sql falls
// through to JSON lines.
SinkFactory sink_factory(const Args& args, const std::string& sqlite_table) {
  return [&args, sqlite_table](const std::vector<tools::Column>& columns, std::string* error) {
    if (!args.sqlite.empty()) return tools::sqlite_sink(args.sqlite, sqlite_table, columns, error);
    if (args.format == "csv") return tools::csv_sink(std::cout, tools::column_names(columns));
    if (args.format == "sql") return tools::sql_sink(std::cout, sqlite_table, columns);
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

// Status 2 marks a wrong request, as against 1 for a file or an output that failed.
int usage(const std::string& error) {
  std::cerr << "dbv export: " << error << "\n";
  return 2;
}

int run_export(const Args& args) {
  std::string error;
  // A table that names its code page names that of the application's values too, unless told otherwise.
  std::string page = args.codepage;
  // With --table and no --codepage, a table that names 850 gives page 850; one that names none
  // leaves the default 437.
  if (!args.codepage_given && !args.table.empty()) page = tools::table_codepage(args.table).value_or(page);
  std::unique_ptr<tools::Transcoder> codepage = tools::Transcoder::open(page, &error);
  if (!codepage) {
    return usage(error);
  }
  std::vector<std::string> inputs =
      read_files(args.path, args.table.empty() ? std::vector<std::string>{} : std::vector{args.table});
  if (!args.memo.empty()) inputs.push_back(args.memo);
  // Has to come before a sink is made for the database, which must not be one of the files the
  // export reads, a --memo file included.
  if (!args.sqlite.empty() && !output_apart("export", args.sqlite, inputs, std::cerr)) return 2;
  std::unique_ptr<StreamedFile> file = StreamedFile::open("export", args.path, std::cerr);
  if (!file || !file->require_dbv(std::cerr)) return 1;
  tools::VerifyOptions options;
  std::string damage;
  // Joins problems with semicolons, as in "3 findings, see dbv check; 2 pointer fields did not
  // validate, see _errors".
  auto also = [&damage](const std::string& what) { damage = damage.empty() ? what : damage + "; " + what; };
  if (!args.table.empty()) {
    // The table's pointers may designate any block: their places are kept, not their bytes.
    std::vector<tools::Region> blocks;
    options.on_region = [&](const tools::Region& r) {
      if (r.kind == tools::RegionKind::kBlock) blocks.push_back(r);
    };
    // The walk has to finish before export_table runs, because blocks is complete only then.
    tools::Report report = file->walk(options);
    if (!file->read_whole(std::cerr)) return 1;
    if (!report.sound()) also(std::to_string(report.finding_count()) + " findings, see dbv check");
    tools::TableExportOptions table;
    table.pointer_fields = args.fields;
    table.codepage = codepage.get();
    table.make_sink = sink_factory(args, tools::table_name(args.table));
    table.pointer_columns = !args.sqlite.empty();
    table.columns = args.columns;
    table.skip_deleted = args.skip_deleted;
    table.memo_path = args.memo;
    table.no_memo = args.no_memo;
    tools::TableExportCount count;
    if (!tools::export_table(args.table, file->bytes(), blocks, table, &count, &error)) {
      // A problem with the fields named by the user is a usage error, status 2; other failures
      // give 1.
      return count.problem == tools::FieldsProblem::kNamed ? usage(error) : fail(error);
    }
    for (const tools::UndecidedField& f : count.undecided) {
      std::cerr << "dbv export: " << tools::undecided_text(args.table, f) << " and is exported as text; --field "
                << f.name << " with the other pointer fields takes it for one\n";
    }
    if (count.unresolved != 0) {
      also(std::to_string(count.unresolved) + " pointer fields did not validate, see _errors");
    }
    if (count.unread_memos != 0)
      also(std::to_string(count.unread_memos) + " memo fields could not be read, see _errors");
    return damage.empty() ? 0 : partial(args, damage);
  }
  std::unique_ptr<tools::RowSink> sink = sink_factory(args, "dbv_values")(tools::value_columns(), &error);
  if (!sink) {
    std::cerr << "dbv export: " << error << "\n";
    return 1;
  }
  // Rows can reach the sink while the walk runs, so some may be on standard output before a read
  // error is found and status 1 returned.
  tools::ValueExporter exporter(file->bytes(), *codepage, *sink, !args.sqlite.empty());
  options.on_region = [&](const tools::Region& r) { exporter.region(r); };
  tools::Report report = file->walk(options);
  if (!file->read_whole(std::cerr)) return 1;
  // The sink must finish before damage is reported, since partial says that the export was done.
  if (!sink->finish(&error)) return fail(error);
  if (!report.sound()) also(std::to_string(report.finding_count()) + " findings, see dbv check");
  if (exporter.count().unreadable != 0) {
    also(std::to_string(exporter.count().unreadable) + " blocks do not hold what their type says");
  }
  return damage.empty() ? 0 : partial(args, damage);
}

}  // namespace

void add_export_command(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* exp =
      app.add_subcommand("export", "Write every live value as one JSON object a line (pointer, type, value);\n"
                                   "with --table, every record of a dBase table with its pointer fields resolved");
  exp->add_option("FILE", args->path, "the DBV file")->required();
  exp->add_option("--codepage", args->codepage,
                  "code page of character values: 437, 850, 1252, any iconv name, or none\n"
                  "(default: the table's, when its language-driver byte names one)")
      ->capture_default_str();
  exp->add_option("--format", args->format,
                  "jsonl, csv, or sql (CREATE TABLE and INSERT statements that PostgreSQL and SQLite both run)")
      ->check(CLI::IsMember({"jsonl", "csv", "sql"}))
      ->capture_default_str();
  exp->add_option("--sqlite", args->sqlite, "write a table of this SQLite database instead");
  exp->add_option("--table", args->table, "a dBase table (.DBF) whose records to export");
  exp->add_option("--field", args->fields,
                  "a pointer field of the table, six characters wide; the named ones are the only ones\n"
                  "(repeatable; default: every C(6) field whose values are all blank or in the pointer form)")
      ->needs("--table");
  exp->add_option("--fields", args->columns, "only these fields of the table, in this order (A,B,...)")
      ->delimiter(',')
      ->needs("--table");
  exp->add_flag("--skip-deleted", args->skip_deleted, "leave out the records marked deleted")->needs("--table");
  CLI::Option* memo =
      exp->add_option("--memo", args->memo, "the table's memo file (.DBT or .FPT), when it has another name")
          ->needs("--table");
  exp->add_flag("--no-memo", args->no_memo, "read no memo file: memo fields are null")
      ->needs("--table")
      ->excludes(memo);
  exp->add_flag("--salvage", args->salvage,
                "exit 0 when some values could not be read (default: exit 3), for only what can be had");
  // Whether the option was given is known only after parsing, so it is read here and not at
  // registration. The lambda's copy of the shared pointer keeps args alive after
  // add_export_command returns.
  exp->callback([args, exp] {
    args->codepage_given = exp->count("--codepage") != 0;
    exit_status() = run_export(*args);
  });
}

}  // namespace dbv::cli
