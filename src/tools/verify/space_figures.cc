/*
 * Turns the regions of a verifier walk into space counters, and the counters into text or JSON.
 * Regions are added one at a time, so the counters can be filled while a walk runs as well as from
 * a finished report. Shares and the pack estimate are computed from the counters when asked for,
 * so they hold only once the regions are in and file_size is set, which add_region leaves to its
 * caller.
 */
#include "tools/verify/space_figures.h"

#include <bit>
#include <cstdio>
#include <iomanip>

#include "format/bytes.h"
#include "format/node.h"
#include "tools/common/byte_source.h"

namespace dbv::tools {

namespace {

// One root node: what a file without free extents needs of a tree.
constexpr std::uint64_t kOneRoot = format::node::kImageSize;

}  // namespace

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", fraction * 100.0);
  return text;
}

double share(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

double SpaceFigures::free_share() const { return share(free_bytes, file_size); }

// The comparison guards an unsigned subtraction, which would wrap when a damaged file has no live
// node. With 300 free bytes, 1022 bytes of freed nodes and three live nodes of 1022 bytes, the
// result is 300 + 1022 + 2044 = 3366.
std::uint64_t SpaceFigures::pack_gives_back() const {
  return free_bytes + freed_node_bytes + (node_bytes > kOneRoot ? node_bytes - kOneRoot : 0);
}

// The 64-bit shift keeps the top bucket in range: bucket 31 gives 2147483648 to 4294967295.
std::string bucket_range(std::size_t bucket) {
  std::uint64_t low = std::uint64_t{1} << bucket;
  return std::to_string(low) + " to " + std::to_string(2 * low - 1);
}

void add_region(SpaceFigures& f, const Region& r, int node_level) {
  switch (r.kind) {
    case RegionKind::kHeader: f.header_bytes += r.length; break;
    case RegionKind::kNode:
      // A level of -1, from a header that is cut off, counts as a leaf.
      ++(node_level > 0 ? f.inner_nodes : f.leaf_nodes);
      f.node_bytes += r.length;
      break;
    case RegionKind::kFreedNode:
      ++f.freed_nodes;
      f.freed_node_bytes += r.length;
      break;
    case RegionKind::kBlock: {
      ++f.value_blocks;
      f.block_bytes += r.length;
      TypeTotal& t = f.values[r.type];
      ++t.count;
      t.bytes += static_cast<std::uint32_t>(r.value_length);
      break;
    }
    case RegionKind::kFreeExtent: {
      ++f.free_extents;
      f.free_bytes += r.length;
      // The strict comparison keeps the first of equally long extents, which is the lowest offset
      // when regions come in file order.
      if (r.length > f.largest_free_bytes) {
        f.largest_free_bytes = r.length;
        f.largest_free_offset = r.offset;
      }
      // The bit width less one is the power of two at or below the length: 100 needs 7 bits and
      // lands in bucket 6. The length must not be 0, which would make the index wrap.
      SizeBucket& b = f.free_sizes[std::bit_width(r.length) - 1];
      ++b.count;
      b.bytes += r.length;
      break;
    }
    case RegionKind::kUnknown: f.unplaced_bytes += r.length; break;
  }
}

int node_level(std::span<const std::uint8_t> bytes, const Region& r) {
  SpanSource source(bytes);
  return node_level(source, r);
}

int node_level(ByteSource& bytes, const Region& r) {
  // The sum is made in 64 bits so that an offset near the top of the 32-bit range cannot wrap past
  // the bounds check.
  std::uint64_t at = std::uint64_t{r.offset} + format::node::kLevel;
  if (at + 2 > bytes.size()) return -1;
  return format::load_i16(bytes.bytes(at, 2).data());
}

SpaceFigures space_figures(std::span<const std::uint8_t> bytes, const Report& report) {
  SpaceFigures f;
  f.file_size = bytes.size();
  // The level is read from the bytes for live nodes only; the other kinds ignore the -1.
  for (const Region& r : report.regions) add_region(f, r, r.kind == RegionKind::kNode ? node_level(bytes, r) : -1);
  return f;
}

void print_space_figures(std::ostream& out, const SpaceFigures& f) {
  out << "live bytes:      " << f.live_bytes() << " (" << percent(share(f.live_bytes(), f.file_size)) << ")\n"
      << "free share:      " << percent(f.free_share()) << " (" << f.free_bytes << " of " << f.file_size << " bytes)\n"
      << "largest free:    ";
  // Without an extent the stored offset is still 0, which would read as a real position, so the
  // count decides.
  if (f.free_extents == 0) {
    out << "none\n";
  } else {
    out << f.largest_free_bytes << " bytes at " << f.largest_free_offset << "\n";
  }
  out << "pack gives back: " << f.pack_gives_back() << " bytes\n";
  if (f.free_extents != 0) out << "free extents by size (bytes, tags included):\n";
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    const SizeBucket& b = f.free_sizes[k];
    if (b.count == 0) continue;
    out << "  " << std::left << std::setw(26) << bucket_range(k) << std::right << std::setw(9) << b.count
        << (b.count == 1 ? " extent,  " : " extents, ") << b.bytes << " bytes\n";
  }
}

Json space_figures_json(const SpaceFigures& f) {
  Json sizes = Json::array();
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    const SizeBucket& b = f.free_sizes[k];
    if (b.count == 0) continue;
    sizes.push_back(Json{
        {"from", std::uint64_t{1} << k}, {"to", (std::uint64_t{2} << k) - 1}, {"count", b.count}, {"bytes", b.bytes}});
  }
  // Null tells a reader of the JSON that there is no extent, where zeros would look like one at
  // offset 0.
  Json largest =
      f.free_extents == 0 ? Json(nullptr) : Json{{"offset", f.largest_free_offset}, {"size", f.largest_free_bytes}};
  return Json{{"live_bytes", f.live_bytes()},       {"free_bytes", f.free_bytes},
              {"free_share", f.free_share()},       {"freed_node_bytes", f.freed_node_bytes},
              {"unplaced_bytes", f.unplaced_bytes}, {"largest_free_extent", largest},
              {"free_extent_sizes", sizes},         {"pack_gives_back", f.pack_gives_back()},
              {"leaf_nodes", f.leaf_nodes},         {"inner_nodes", f.inner_nodes}};
}

}  // namespace dbv::tools
