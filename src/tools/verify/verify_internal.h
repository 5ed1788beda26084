// The verifier's shared state: the bytes, bounds-checked reads and the findings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "format/block.h"
#include "format/bytes.h"
#include "format/free_tag.h"
#include "format/header.h"
#include "format/node.h"
#include "tools/common/byte_source.h"
#include "tools/verify/verify.h"

namespace dbv::tools::detail {

// The verifier shares the layouts with the store, never its readers.
namespace hdr = format::hdr;
namespace node = format::node;
namespace block = format::block;
namespace free_tag = format::free_tag;

struct Key {
  std::int32_t size = 0;
  std::int32_t offset = 0;
  auto operator<=>(const Key&) const = default;
};

struct Check {
  ByteSource* source;
  VerifyOptions options;
  std::vector<Finding> findings;
  std::size_t dropped = 0;
  std::size_t value_blocks = 0;

  std::uint64_t size() const { return source->size(); }
  bool holds(std::int64_t offset, std::int64_t length) const {
    return offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset + length) <= size();
  }
  // REQUIRES: holds(at, 4) / holds(at, 2) / holds(at, 1).
  std::int32_t i32(std::uint64_t at) const { return format::load_i32(source->bytes(at, 4).data()); }
  std::int16_t i16(std::uint64_t at) const { return format::load_i16(source->bytes(at, 2).data()); }
  std::uint8_t u8(std::uint64_t at) const { return source->bytes(at, 1)[0]; }

  // A region of the walk, in file order: to the caller as it is found, and
  // into `regions` unless the caller streams.
  void emit(std::vector<Region>& regions, const Region& r) {
    if (r.kind == RegionKind::kBlock) ++value_blocks;
    if (options.on_region) options.on_region(r);
    if (options.keep_regions) regions.push_back(r);
  }

  void note(std::int64_t offset, std::string sentence) {
    if (findings.size() >= options.max_findings) {
      ++dropped;
      return;
    }
    findings.push_back(Finding{static_cast<std::uint32_t>(offset < 0 ? 0 : offset), std::move(sentence)});
  }
};

// What the tree and the free-node list say.
struct TreeFacts {
  std::set<std::uint32_t> live;
  std::set<std::uint32_t> freed;
  std::map<std::int32_t, std::int32_t> leaf_extents;  // offset -> size, the sentinel left out
};

void check_tree(Check& check, int height, std::int32_t root, TreeFacts& facts);
void check_free_nodes(Check& check, std::int32_t head, TreeFacts& facts);
// Tiles the file from offset 86 to its end; the free extents found go to `extents`.
void walk_file(Check& check, const TreeFacts& facts, std::vector<Region>& regions,
               std::map<std::int32_t, std::int32_t>& extents);

std::string key_text(Key k);

}  // namespace dbv::tools::detail
