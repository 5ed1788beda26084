/*
 * Runs the checks of a DBV file in a fixed order and gathers their results into one Report. The
 * tree and the free-node list come first, because the walk over the file needs their sets of live
 * and freed nodes; the extents the walk finds can then be compared with those the leaves list. The
 * steps share one Check, which reads the bytes, collects findings up to the limit and counts the
 * rest.
 */
#include "tools/verify/verify.h"

#include "tools/verify/verify_internal.h"

namespace dbv::inspect {

std::string_view region_name(RegionKind kind) {
  switch (kind) {
    case RegionKind::kHeader: return "header";
    case RegionKind::kNode: return "node";
    case RegionKind::kFreedNode: return "freed node";
    case RegionKind::kBlock: return "block";
    case RegionKind::kFreeExtent: return "free extent";
    case RegionKind::kUnknown: return "unknown";
  }
  return "unknown";
}

}  // namespace dbv::inspect

namespace dbv::tools {

using namespace detail;

namespace {

// Compares in both directions, so a size that differs is reported twice: an extent of size 70 at
// 500 that the tree lists with size 64 is missing from the tree, and the tree's entry matches no
// extent.
void match_extents(Check& check, const std::map<std::int32_t, std::int32_t>& in_file,
                   const std::map<std::int32_t, std::int32_t>& in_tree, std::uint64_t file_size) {
  for (auto [offset, size] : in_file) {
    auto it = in_tree.find(offset);
    if (it == in_tree.end() || it->second != size) {
      check.note(offset, "free extent at " + std::to_string(offset) + " (size " + std::to_string(size) +
                             ") is missing from the free-space tree");
    }
  }
  for (auto [offset, size] : in_tree) {
    auto it = in_file.find(offset);
    if (it != in_file.end() && it->second == size) continue;
    // A file cut short: the store refuses such an extent (7202), repair drops it.
    if (static_cast<std::int64_t>(offset) + size + 6 > static_cast<std::int64_t>(file_size)) {
      check.note(offset, "leaf entry " + key_text(Key{size, offset}) + " names space beyond the end of the file at " +
                             std::to_string(file_size));
    } else {
      check.note(offset, "leaf entry " + key_text(Key{size, offset}) + " names no free extent of the file");
    }
  }
}

}  // namespace

Report verify_dbv(std::span<const std::uint8_t> bytes, const VerifyOptions& options) {
  SpanSource source(bytes);
  return verify_dbv(source, options);
}

Report verify_dbv(ByteSource& source, const VerifyOptions& options) {
  Report report;
  Check check{&source, options, {}, 0, 0};
  // The header fields below are read without further bounds checks, so a shorter file ends here,
  // with no regions.
  if (!check.holds(0, hdr::kSize)) {
    check.note(0, "the file is " + std::to_string(source.size()) + " bytes long, shorter than its 86-byte header");
    report.findings = std::move(check.findings);
    return report;
  }
  check.emit(report.regions, Region{RegionKind::kHeader, 0, hdr::kSize, 0, 0, 0});
  if (static_cast<std::uint32_t>(check.i32(0)) != hdr::kSignature)
    check.note(0, "the header does not begin with the signature DC FA 00 00");
  TreeFacts facts;
  int height = check.i16(hdr::kHeight);
  report.height = height;
  // The height picks the header slot that holds the root, so it must be in range before it is
  // used. Otherwise the tree is skipped and no node counts as live.
  if (height < 1 || height > hdr::kMaxLevels) {
    check.note(hdr::kHeight, "the tree height " + std::to_string(height) + " is outside 1 to 5");
  } else {
    check_tree(check, height, check.i32(hdr::path_slot(height - 1)), facts);
  }
  // Needs the live set that check_tree fills, to tell a node that is both in the tree and on the
  // list.
  check_free_nodes(check, check.i32(hdr::kFreeNodeHead), facts);
  std::map<std::int32_t, std::int32_t> extents;
  walk_file(check, facts, report.regions, extents);
  if (options.match_free_extents) match_extents(check, extents, facts.leaf_extents, source.size());

  report.live_nodes = facts.live.size();
  report.freed_nodes = facts.freed.size();
  report.free_extents = extents.size();
  report.value_blocks = check.value_blocks;
  report.dropped = check.dropped;
  // Added directly, since note() would drop it at the limit; a report can therefore hold
  // max_findings + 1 findings.
  if (check.dropped != 0) check.findings.push_back(Finding{0, std::to_string(check.dropped) + " more findings"});
  report.findings = std::move(check.findings);
  return report;
}

}  // namespace dbv::tools
