/*
 * Presents a PackResult either as labelled lines on a stream or as one JSON object. Both functions
 * only read the result, and the caller passes the dry-run flag along because PackResult does not
 * record it. The text leaves out the before-and-after figures when a pack was refused or failed,
 * while the JSON carries its numbers regardless, so a reader of the JSON must look at packed,
 * dry_run and problem before taking them as an outcome.
 */
#include "tools/pack/pack_report.h"

namespace dbv::tools {

namespace {
// The separator depends on whether s holds anything yet, so {"A", "B"} gives "A, B". An empty list
// gives "none", which keeps the sentence around it readable.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s.empty() ? "none" : s;
}
}  // namespace

void print_pack(std::ostream& out, const std::string& path, const PackResult& r, bool dry_run) {
  // A dry run never sets packed, so testing that alone would hide the counts it was run for.
  const bool figures = r.packed || (dry_run && r.problem.empty());
  // A refusal before the file was read has no size to give.
  out << "file:      " << path;
  if (figures || r.bytes_before != 0) out << ", " << r.bytes_before << " bytes";
  if (figures) out << " before, " << r.bytes_after << " after" << (dry_run ? " (dry run)" : "");
  out << "\n";
  if (figures) {
    out << "values:    " << r.values_before << " before (" << r.value_bytes_before << " bytes); " << r.values_kept
        << " kept";
    if (r.unreferenced_kept != 0) out << " (" << r.unreferenced_kept << " no table designates)";
    out << ", " << r.values_dropped << " dropped (" << r.bytes_dropped << " bytes)\n";
  }
  for (const PackTable& t : r.tables) {
    out << "table:     " << t.path << ": " << t.records << (t.records == 1 ? " record" : " records")
        << ", pointer fields " << joined(t.pointer_fields) << ", " << t.pointers
        << (t.pointers == 1 ? " pointer" : " pointers");
    if (t.dropped != 0) out << ", " << t.dropped << " that do not validate";
    out << "\n";
  }
  for (const PointerProblem& p : r.invalid) {
    out << "pointer:   " << p.table << " record " << p.record << " field " << p.field << ": " << p.pointer << ": "
        << (p.code != 0 ? std::to_string(p.code) + ": " : "") << p.error << "\n";
  }
  // The list holds the first problems and invalid_count all of them: 25 found with 10 listed gives
  // "15 more". The comparison also keeps the unsigned subtraction from wrapping round.
  if (r.invalid_count > r.invalid.size()) out << "pointer:   " << r.invalid_count - r.invalid.size() << " more\n";
  for (const std::string& w : r.warnings) out << "warning:   " << w << "\n";
  // The written list is filled when an output was named; a pack in place falls through to the next
  // branch and names its backups instead. A dry run that met a problem ends in the last branch.
  if (r.packed && !r.written.empty()) {
    out << "result:    packed into " << joined(r.written) << "; the originals are left as they are\n";
  } else if (r.packed) {
    out << "result:    packed; the originals are kept as " << joined(r.backups) << "\n";
  } else if (dry_run && r.problem.empty()) {
    out << "result:    dry run; nothing written\n";
  } else {
    out << "result:    not packed: " << r.problem << "\n";
  }
}

Json pack_json(const std::string& path, const PackResult& r, bool dry_run) {
  Json tables = Json::array();
  for (const PackTable& t : r.tables) {
    // In a table's object "invalid" is a count; at the top level the same key holds the list of
    // problems.
    tables.push_back(Json{{"table", t.path},
                          {"records", t.records},
                          {"pointer_fields", t.pointer_fields},
                          {"pointers", t.pointers},
                          {"invalid", t.dropped},
                          {"index_files", t.index_files}});
  }
  Json invalid = Json::array();
  for (const PointerProblem& p : r.invalid) {
    invalid.push_back(Json{{"table", p.table},
                           {"record", p.record},
                           {"field", p.field},
                           {"pointer", p.pointer},
                           {"code", p.code == 0 ? Json(nullptr) : Json(p.code)},
                           {"error", p.error}});
  }
  Json j{{"file", path},
         {"packed", r.packed},
         {"dry_run", dry_run},
         {"bytes_before", r.bytes_before},
         {"bytes_after", r.bytes_after},
         {"values_before", r.values_before},
         {"values_kept", r.values_kept},
         {"unreferenced_kept", r.unreferenced_kept},
         {"values_dropped", r.values_dropped},
         {"bytes_dropped", r.bytes_dropped},
         {"tables", tables},
         {"invalid", invalid},
         {"invalid_count", r.invalid_count},
         {"warnings", r.warnings},
         {"backups", r.backups}};
  // These two keys are left out when there is nothing to tell, unlike "backups" and "warnings",
  // which are there even as empty arrays.
  if (!r.written.empty()) j["written"] = r.written;
  if (!r.problem.empty()) j["problem"] = r.problem;
  return j;
}

}  // namespace dbv::tools
