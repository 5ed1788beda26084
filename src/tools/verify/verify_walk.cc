// The verifier's walk of the file from offset 86 to its end: every byte must
// belong to exactly one tree node, value block or free extent. Each step moves
// forward by at least six bytes, so the walk ends on any input. Bytes it cannot
// place become an unknown region that ends where the tree or the free-node list
// says a node or a free extent begins, so that one damaged block hides no more
// of the file than it must.
#include <algorithm>

#include "tools/verify/verify_internal.h"

namespace dbv::tools::detail {

namespace {

constexpr std::uint64_t kProgressSteps = 4096;

class FileWalk {
 public:
  FileWalk(Check& check, const TreeFacts& facts, std::vector<Region>& regions,
           std::map<std::int32_t, std::int32_t>& extents)
      : check_(check), facts_(facts), regions_(regions), extents_(extents) {}

  void run() {
    collect_anchors();
    std::set<std::uint32_t> landed;
    std::uint64_t pos = hdr::kSize;
    for (std::uint64_t step = 1; pos < check_.size(); ++step) {
      if (check_.options.progress && step % kProgressSteps == 0) check_.options.progress(pos);
      std::uint32_t at = static_cast<std::uint32_t>(pos);
      std::uint64_t next;
      if (facts_.live.count(at) != 0 || facts_.freed.count(at) != 0) {
        landed.insert(at);
        next = node(at, facts_.live.count(at) != 0 ? RegionKind::kNode : RegionKind::kFreedNode);
      } else if (check_.size() - pos < block::kPrefixSize) {
        next = unknown(
            at, "the file ends at " + std::to_string(check_.size()) + " inside the six bytes at " + std::to_string(at));
      } else if ((check_.u8(at + node::kKind) == node::kKindLive || check_.u8(at + node::kKind) == node::kKindFreed) &&
                 check_.holds(at + node::kSelfOffset, 4) &&
                 check_.i32(at + node::kSelfOffset) == static_cast<std::int32_t>(at)) {
        // Types 10 and 11 are no value's type code: this is a node nobody knows.
        check_.note(at, "node at " + std::to_string(at) + " is neither in the tree nor on the free-node list");
        next = node(at, RegionKind::kUnknown);
      } else if (free_tag::marks_free(check_.u8(at + free_tag::kCounter), check_.u8(at + free_tag::kType))) {
        next = free_extent(at);
      } else {
        next = block(at);
      }
      pos = next;
    }
    for (std::uint32_t n : facts_.live) missed(n, landed);
    for (std::uint32_t n : facts_.freed) missed(n, landed);
  }

 private:
  void missed(std::uint32_t n, const std::set<std::uint32_t>& landed) {
    if (landed.count(n) == 0) {
      check_.note(n, "node at " + std::to_string(n) + " does not begin where a region of the file begins");
    }
  }

  std::uint64_t node(std::uint32_t at, RegionKind kind) {
    std::uint32_t length = at == hdr::kFirstRoot ? node::kImageSize : node::kGrowth;
    if (at + static_cast<std::uint64_t>(length) > check_.size()) {
      check_.note(at,
                  "the file ends at " + std::to_string(check_.size()) + " inside the node at " + std::to_string(at));
      length = static_cast<std::uint32_t>(check_.size() - at);
    }
    check_.emit(regions_, Region{kind, at, length, 0, 0, 0});
    return static_cast<std::uint64_t>(at) + length;
  }

  // Places the walk can start again from: nodes of the tree and of the
  // free-node list, and the leaf entries whose offset holds a matching tag.
  void collect_anchors() {
    anchors_.insert(facts_.live.begin(), facts_.live.end());
    anchors_.insert(facts_.freed.begin(), facts_.freed.end());
    for (auto [offset, size] : facts_.leaf_extents) {
      if (offset > static_cast<std::int32_t>(hdr::kSize) && check_.holds(offset, free_tag::kTagSize) &&
          check_.i32(static_cast<std::uint32_t>(offset) + free_tag::kSize) == size &&
          free_tag::marks_free(check_.u8(static_cast<std::uint32_t>(offset) + free_tag::kCounter),
                               check_.u8(static_cast<std::uint32_t>(offset) + free_tag::kType))) {
        anchors_.insert(static_cast<std::uint32_t>(offset));
      }
    }
  }

  std::uint64_t unknown(std::uint32_t at, std::string sentence) {
    check_.note(at, std::move(sentence));
    auto next = anchors_.upper_bound(at);
    std::uint64_t end = next == anchors_.end() ? check_.size() : std::min<std::uint64_t>(*next, check_.size());
    check_.emit(regions_, Region{RegionKind::kUnknown, at, static_cast<std::uint32_t>(end - at), 0, 0, 0});
    return end;
  }

  std::uint64_t free_extent(std::uint32_t at) {
    std::int32_t size = check_.i32(at + free_tag::kSize);
    std::string what = "free extent at " + std::to_string(at) + " (size " + std::to_string(size) + ")";
    if (size < free_tag::kMinSize) return unknown(at, what + " is smaller than 6 bytes");
    std::uint64_t end = static_cast<std::uint64_t>(at) + free_tag::kTagSize + static_cast<std::uint32_t>(size);
    if (end > check_.size())
      return unknown(at, what + " runs past the end of the file at " + std::to_string(check_.size()));
    std::uint64_t tag = free_tag::end_tag(at, size);
    if (check_.i32(tag + free_tag::kSize) != size ||
        !free_tag::marks_free(check_.u8(tag + free_tag::kCounter), check_.u8(tag + free_tag::kType))) {
      check_.note(at, what + " has a broken end tag at " + std::to_string(tag));
    }
    check_.emit(regions_, Region{RegionKind::kFreeExtent, at, static_cast<std::uint32_t>(end - at), size, 0, 0});
    extents_.emplace(static_cast<std::int32_t>(at), size);
    return end;
  }

  std::uint64_t block(std::uint32_t at) {
    std::int32_t length = check_.i32(at + block::kLength);
    std::uint8_t type = check_.u8(at + block::kType);
    std::string what = "block at " + std::to_string(at) + " (length " + std::to_string(length) + ")";
    if (length < 0) return unknown(at, what + " has a negative length");
    std::uint64_t end = static_cast<std::uint64_t>(at) + block::space(length);
    if (end > check_.size())
      return unknown(at, what + " runs past the end of the file at " + std::to_string(check_.size()));
    if (!format::type::recognised(type) || type == format::type::kFree) {
      check_.note(at, what + " has type code " + std::to_string(type) + ", which no value carries");
    }
    check_.emit(regions_, Region{RegionKind::kBlock, at, static_cast<std::uint32_t>(end - at), length,
                                 check_.u8(at + block::kCounter), type});
    return end;
  }

  Check& check_;
  const TreeFacts& facts_;
  std::vector<Region>& regions_;
  std::map<std::int32_t, std::int32_t>& extents_;
  std::set<std::uint32_t> anchors_;
};

}  // namespace

void walk_file(Check& check, const TreeFacts& facts, std::vector<Region>& regions,
               std::map<std::int32_t, std::int32_t>& extents) {
  FileWalk(check, facts, regions, extents).run();
}

}  // namespace dbv::tools::detail
