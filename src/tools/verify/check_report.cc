/*
 * Renders a verifier's report as text lines or as JSON, taking the findings from a sorted copy so
 * that the report keeps its own order.
 */
#include "tools/verify/check_report.h"

#include <algorithm>

namespace dbv::inspect {

std::vector<Finding> ordered_findings(const Report& report) {
  std::vector<Finding> all = report.findings;
  // With three findings and dropped at 7, the first two are sorted and the third, which counts the
  // rest, stays where it is.
  auto end = report.dropped != 0 && !all.empty() ? all.end() - 1 : all.end();
  std::stable_sort(all.begin(), end, [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return all;
}

}  // namespace dbv::inspect

namespace dbv::tools {

void print_check(std::ostream& out, const Report& report) {
  if (report.sound()) {
    out << "ok\n";
    return;
  }
  for (const Finding& f : ordered_findings(report)) out << f.offset << ": " << f.sentence << "\n";
}

Json check_json(const std::string& path, const Report& report) {
  Json findings = Json::array();
  // The counting finding is left out of the array; its number goes into "more" instead.
  std::size_t listed = report.findings.size() - (report.dropped != 0 ? 1 : 0);
  std::vector<Finding> all = ordered_findings(report);
  for (std::size_t i = 0; i < listed; ++i)
    findings.push_back(Json{{"offset", all[i].offset}, {"finding", all[i].sentence}});
  return Json{{"file", path}, {"sound", report.sound()}, {"findings", findings}, {"more", report.dropped}};
}

}  // namespace dbv::tools
