/*
 * Registers the import subcommand, which stores exported rows from a file or standard input in a
 * new DBV file and can rewrite the pointers of a dBase table to match. The callback notes whether
 * a code page was given and hands over to run_import, which opens the code page, checks that no
 * output is also an input, and then calls tools::import_rows. print_import turns the result into a
 * report on standard output, for refused imports as well. The value run_import returns becomes the
 * exit status.
 */
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "cli/output_guard.h"
#include "tools/export/dbf_export.h"
#include "tools/export/import.h"

namespace dbv::cli {

namespace {

// codepage_given is kept apart because codepage starts as 437, which cannot be told from a 437 the
// user typed.
struct Args {
  std::string path;
  std::string rows = "-";
  std::string codepage = "437";
  bool codepage_given = false;
  tools::ImportOptions options;
};

// "NOTE" and "DESCR" become "NOTE, DESCR"; an empty list reads "none".
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s.empty() ? "none" : s;
}

void print_import(std::ostream& out, const Args& args, const tools::ImportResult& r) {
  const std::string from = args.rows == "-" ? "standard input" : args.rows;
  out << "file:      " << args.path;
  if (r.imported) out << ", " << r.bytes << " bytes";
  out << "\n";
  if (r.imported) {
    out << "values:    " << r.values << (r.values == 1 ? " value" : " values") << " from " << r.rows
        << (r.table_rows ? " record" : " row") << (r.rows == 1 ? "" : "s") << " of " << from << "\n";
  }
  // A refused import still describes the table when its records were read; the pointers rewritten
  // are counted after success alone.
  if (!args.options.table.empty() && (r.imported || r.records != 0)) {
    out << "table:     " << args.options.table << ": " << r.records << (r.records == 1 ? " record" : " records")
        << ", pointer fields " << joined(r.pointer_fields);
    if (r.imported) out << ", " << r.pointers << (r.pointers == 1 ? " pointer" : " pointers") << " rewritten";
    if (r.lost_count != 0) out << ", " << r.lost_count << " without a value";
    out << "\n";
  }
  for (const tools::LostPointer& l : r.lost) {
    out << "pointer:   " << args.options.table << " record " << l.record << " field " << l.field << ": " << l.why
        << "\n";
  }
  // lost may hold fewer entries than lost_count: 20 listed of 25 gives "5 more". The comparison
  // also keeps the unsigned subtraction from wrapping.
  if (r.lost_count > r.lost.size()) out << "pointer:   " << r.lost_count - r.lost.size() << " more\n";
  if (!r.imported) {
    out << "result:    not imported: " << r.problem << "\n";
  } else if (r.table_written.empty()) {
    out << "result:    imported\n";
  } else if (!r.backup.empty()) {
    out << "result:    imported; the table is rewritten, the original kept as " << r.backup << "\n";
  } else {
    out << "result:    imported; the table is written to " << r.table_written << "\n";
  }
}

int run_import(Args& args) {
  std::string error;
  std::string page = args.codepage;
  if (!args.codepage_given && !args.options.table.empty()) {
    page = tools::table_codepage(args.options.table).value_or(page);
  }
  std::unique_ptr<tools::Transcoder> codepage = tools::Transcoder::open(page, &error);
  if (!codepage) {
    std::cerr << "dbv import: " << error << "\n";
    return 2;
  }
  // Skipping two entries for the check of FILE needs read_files to return at least that many, with
  // the table behind them. The table output is compared with the whole list.
  std::vector<std::string> inputs =
      read_files(args.path, args.options.table.empty() ? std::vector<std::string>{} : std::vector{args.options.table});
  if (args.rows != "-") inputs.push_back(args.rows);
  // The new file and the new table are both outputs: neither may be a file read.
  std::vector<std::string> read(inputs.begin() + 2, inputs.end());
  if (!output_apart("import", args.path, read, std::cerr)) return 2;
  if (!args.options.table_output.empty() && !output_apart("import", args.options.table_output, inputs, std::cerr)) {
    return 2;
  }
  std::ifstream file;
  if (args.rows != "-") {
    file.open(args.rows, std::ios::binary);
    if (!file) {
      std::cerr << "dbv import: " << args.rows << ": cannot be read\n";
      return 1;
    }
  }
  // The options borrow the transcoder, which lives until this function returns; the pointer must
  // not be used after that.
  args.options.codepage = codepage.get();
  args.options.input_name = args.rows == "-" ? "standard input" : args.rows;
  std::unique_ptr<Files> files = NewPosixFiles();
  tools::ImportResult result = tools::import_rows(
      *files, args.rows == "-" ? std::cin : static_cast<std::istream&>(file), args.path, args.options);
  print_import(std::cout, args, result);
  // Not imported splits in two: 2 for a request that cannot be used, such as --field TITLE with a
  // field of the wrong width, 1 for the rest, such as a row that cannot be stored.
  return result.imported ? 0 : result.usage ? 2 : 1;
}

}  // namespace

void add_import_command(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* imp = app.add_subcommand(
      "import", "Store the rows of dbv export (or of export --table) in a new DBV file, and rewrite the pointers\n"
                "of a table to the new values. Exit status 0 imported, 1 not imported (nothing written)");
  imp->add_option("FILE", args->path, "the new DBV file")->required();
  imp->add_option("ROWS", args->rows, "the JSON Lines of dbv export (default: standard input)")->capture_default_str();
  imp->add_option("--table", args->options.table, "a dBase table (.DBF) whose pointer fields to rewrite");
  // needs() with a name looks the option up at once, so --table has to be added before this.
  // Without allow_extra_args(false) a vector option would also take the arguments that follow it.
  imp->add_option("--field", args->options.pointer_fields,
                  "a pointer field of the table, six characters wide; the named ones are the only ones\n"
                  "(repeatable; default: as export --table chooses them)")
      ->needs("--table")
      ->allow_extra_args(false);
  imp->add_option("--output", args->options.table_output,
                  "write the rewritten table (and its memo file) to this new file\n"
                  "(default: in place, the original kept as TABLE.bak)")
      ->needs("--table");
  imp->add_option("--codepage", args->codepage,
                  "code page to store strings in: 437, 850, 1252, any iconv name, or none\n"
                  "(default: the table's, when its language-driver byte names one)")
      ->capture_default_str();
  imp->add_flag("--force", args->options.force,
                "make blank the pointers whose value the rows do not hold, instead of refusing");
  imp->callback([args, imp] {
    args->codepage_given = imp->count("--codepage") != 0;
    exit_status() = run_import(*args);
  });
}

}  // namespace dbv::cli
