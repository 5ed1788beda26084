/*
 * Turns a RepairResult into lines of text or one JSON object, without changing it. Both forms give
 * what was found, kept and left unplaced first, whatever the outcome, and then branch on it: sound
 * already, repaired, or not repaired. The remaining findings and the problem appear only in the
 * last case, and the rebuilt figures only after a repair.
 */
#include "tools/repair/repair_report.h"

namespace dbv::tools {

namespace {

// Only exactly 1 takes the singular: 1 gives "1 node", 0 gives "0 nodes".
std::string count(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void print_repair(std::ostream& out, const std::string& path, const RepairResult& r) {
  out << "file:      " << path << ", " << r.file_size << " bytes\n";
  out << "found:     tree of height " << r.old_height << " reaching " << count(r.old_tree_nodes, "node", "nodes")
      << ", free-node list of " << count(r.old_free_nodes, "node", "nodes") << "\n";
  for (const std::string& p : r.old_problems) out << "           " << p << "\n";
  out << "           " << count(r.nodes_found, "node", "nodes") << " in the file (" << r.lost_nodes << " lost), "
      << count(r.free_extents, "free extent", "free extents") << " (" << r.free_bytes << " bytes)\n";
  for (const std::string& m : r.mended) out << "           " << m << "\n";
  out << "kept:      " << count(r.value_blocks, "value block", "value blocks") << " (" << r.value_bytes
      << " bytes) where they are\n";
  if (r.unplaced.empty()) {
    out << "unplaced:  none\n";
  } else {
    out << "unplaced:  " << count(r.unplaced.size(), "region", "regions") << ", " << r.unplaced_bytes
        << " bytes kept out of the free space\n";
    for (const UnplacedRegion& u : r.unplaced) {
      out << "           " << u.offset << " (" << u.length << " bytes): " << u.reason << "; " << u.action << "\n";
    }
  }
  // Tested ahead of `repaired`, so a file that needed nothing is told as unchanged and prints no
  // rebuilt figures.
  if (r.already_sound) {
    out << "result:    sound already; nothing changed\n";
  } else if (r.repaired) {
    out << "rebuilt:   tree of height " << r.height << " with " << count(r.tree_nodes, "node", "nodes") << ", "
        << count(r.free_extents, "free extent", "free extents") << ", free-node list of "
        << count(r.free_nodes, "node", "nodes") << "; " << r.new_size << " bytes\n";
    out << "result:    sound";
    // An empty backup name means that none was kept, and the line then ends at "sound".
    if (!r.backup.empty()) out << "; the original is kept as " << r.backup;
    out << "\n";
  } else {
    out << "result:    not repaired: " << r.problem << "\n";
    for (const Finding& f : r.remaining) out << "           " << f.offset << ": " << f.sentence << "\n";
  }
}

Json repair_json(const std::string& path, const RepairResult& r) {
  Json unplaced = Json::array();
  for (const UnplacedRegion& u : r.unplaced) {
    unplaced.push_back(Json{{"offset", u.offset}, {"length", u.length}, {"reason", u.reason}, {"action", u.action}});
  }
  // Built for every result but put into the object only when the repair failed.
  Json findings = Json::array();
  for (const Finding& f : r.remaining) findings.push_back(Json{{"offset", f.offset}, {"finding", f.sentence}});
  // "sound" is true for a repaired file and for one that needed no repair, while "repaired" tells
  // the two apart. "size" is the size found; the size after the rebuild stands under "rebuilt".
  Json j{{"file", path},
         {"repaired", r.repaired},
         {"sound", r.repaired || r.already_sound},
         {"size", r.file_size},
         {"found",
          {{"height", r.old_height},
           {"tree_nodes", r.old_tree_nodes},
           {"free_node_list", r.old_free_nodes},
           {"problems", r.old_problems},
           {"nodes", r.nodes_found},
           {"lost_nodes", r.lost_nodes},
           {"free_extents", r.free_extents},
           {"free_bytes", r.free_bytes},
           {"mended", r.mended}}},
         {"kept", {{"value_blocks", r.value_blocks}, {"bytes", r.value_bytes}}},
         {"unplaced", unplaced},
         {"unplaced_bytes", r.unplaced_bytes}};
  if (r.repaired) {
    j["rebuilt"] = Json{{"height", r.height},
                        {"tree_nodes", r.tree_nodes},
                        {"free_extents", r.free_extents},
                        {"free_node_list", r.free_nodes},
                        {"size", r.new_size}};
    // After a repair the key is always there, null when no backup was kept, so a reader can tell
    // that from a result without a repair, which has no "backup" at all.
    j["backup"] = r.backup.empty() ? Json(nullptr) : Json(r.backup);
  } else if (!r.already_sound) {
    // A file that was sound already gets neither "rebuilt" nor "problem"; a reader must look at
    // "sound" for it.
    j["problem"] = r.problem;
    j["findings"] = findings;
  }
  return j;
}

}  // namespace dbv::tools
