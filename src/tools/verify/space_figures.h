// Where a DBV file's space goes: live and free bytes, the sizes of its free
// extents and what a pack would give back. Gathered region by region as the
// walk goes, so that a file of any size needs only these few counters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>

#include "tools/common/value_json.h"
#include "tools/verify/info.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

// Extents whose whole length (tags included) lies in [2^k, 2^(k+1)) count in bucket k.
inline constexpr std::size_t kSizeBuckets = 32;

struct SizeBucket {
  std::size_t count = 0;
  std::uint64_t bytes = 0;
};

struct SpaceFigures {
  std::uint64_t file_size = 0;
  std::uint64_t header_bytes = 0;
  std::size_t leaf_nodes = 0;
  std::size_t inner_nodes = 0;
  std::uint64_t node_bytes = 0;  // live tree nodes
  std::size_t freed_nodes = 0;
  std::uint64_t freed_node_bytes = 0;
  std::size_t value_blocks = 0;
  std::uint64_t block_bytes = 0;  // whole blocks: prefixes and fill included
  std::size_t free_extents = 0;
  std::uint64_t free_bytes = 0;  // whole extents: tags included
  std::uint32_t largest_free_offset = 0;
  std::uint32_t largest_free_bytes = 0;  // 0 when the file has no free extent
  std::uint64_t unplaced_bytes = 0;
  std::array<SizeBucket, kSizeBuckets> free_sizes{};
  std::map<std::uint8_t, TypeTotal> values;  // by type code

  std::uint64_t live_bytes() const { return header_bytes + node_bytes + block_bytes; }
  // Share of the file that free extents take, 0 for an empty file.
  double free_share() const;
  // What a pack that keeps every value gives back: the free extents, the freed
  // nodes and the tree nodes beyond the one root a file without free extents needs.
  std::uint64_t pack_gives_back() const;
};

// part / whole, 0 when whole is 0.
double share(std::uint64_t part, std::uint64_t whole);
// "12.5 %".
std::string percent(double fraction);

// `node_level` is the level a tree node's header gives (for a live node), -1
// when its header is cut off; other regions ignore it.
void add_region(SpaceFigures& figures, const Region& region, int node_level);

// A live node's level as its header gives it; -1 when the header lies past the end.
int node_level(std::span<const std::uint8_t> bytes, const Region& region);
int node_level(ByteSource& bytes, const Region& region);

// The figures of a walk already made: its regions, in file order.
SpaceFigures space_figures(std::span<const std::uint8_t> bytes, const Report& report);

// The lines `dbv info` adds to its text, and the object it adds to its JSON as "space".
void print_space_figures(std::ostream& out, const SpaceFigures& figures);
Json space_figures_json(const SpaceFigures& figures);

// "64 to 127" for bucket 6.
std::string bucket_range(std::size_t bucket);

}  // namespace dbv::tools
