// The verifier: walks the bytes of a DBV file and reports everything that is
// not as the store leaves a file, each finding with the file offset where it
// stands. It keeps going after the first finding and stays inside the bytes on
// any input, however damaged. It reads its bytes from a span or, in bounded
// memory, from a ByteSource (tools/byte_source.h, tools/paged_file.h), and
// can hand each region to a callback instead of keeping them all.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dbv::tools {

class ByteSource;

struct Finding {
  std::uint32_t offset = 0;
  std::string sentence;
};

enum class RegionKind { kHeader, kNode, kFreedNode, kBlock, kFreeExtent, kUnknown };
std::string_view region_name(RegionKind kind);

// One stretch of the file, in file order.
struct Region {
  RegionKind kind = RegionKind::kUnknown;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;       // bytes the region occupies
  std::int32_t value_length = 0;  // a block's prefix length; a free extent's size
  std::uint8_t counter = 0;       // a block's update counter
  std::uint8_t type = 0;          // a block's type code
};

struct VerifyOptions {
  // Off, the tree is checked on its own, without the free extents of the file.
  bool match_free_extents = true;
  // Findings beyond this many are counted in one last finding.
  std::size_t max_findings = 500;
  // Called now and then during the walk with the offset reached, for a
  // progress indicator on long files.
  std::function<void(std::uint64_t offset)> progress;
  // Each region as the walk finds it, in file order: a command that streams
  // sets this and clears keep_regions, so that memory does not grow with the file.
  std::function<void(const Region& region)> on_region;
  bool keep_regions = true;
};

struct Report {
  std::vector<Finding> findings;
  std::vector<Region> regions;
  int height = 0;
  std::size_t live_nodes = 0;
  std::size_t freed_nodes = 0;
  std::size_t free_extents = 0;
  std::size_t value_blocks = 0;
  // Findings beyond max_findings; when nonzero the last finding counts them.
  std::size_t dropped = 0;
  bool sound() const { return findings.empty(); }
  // Every finding, those only counted included.
  std::size_t finding_count() const { return findings.size() - (dropped != 0 ? 1 : 0) + dropped; }
};

Report verify_dbv(std::span<const std::uint8_t> bytes, const VerifyOptions& options = {});
// The same over bytes read as they are needed (a file of any size in bounded memory).
Report verify_dbv(ByteSource& source, const VerifyOptions& options = {});

}  // namespace dbv::tools
