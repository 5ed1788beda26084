// The verifier's check of the free-space tree and of the free-node list. The
// descent is bounded by the height (at most five levels) and every node is
// visited once, so a damaged link can neither loop nor lead outside the bytes.
#include <algorithm>
#include <optional>

#include "tools/verify/verify_internal.h"

namespace dbv::tools::detail {

namespace {

// In a leaf the link repeats the extent's offset, or is 0 for the sentinel; in an inner node it is
// the offset of the child.
struct Entry {
  Key key;
  std::int32_t link;
};

// Visits the tree depth first and from left to right, so leaf entries arrive in key order and
// previous_leaf_ can check that order across leaf borders.
class TreeWalk {
 public:
  TreeWalk(Check& check, int height, TreeFacts& facts) : check_(check), height_(height), facts_(facts) {}

  // The node's last key, when the node could be read.
  std::optional<Key> visit(std::int32_t offset, int level, bool rightmost) {
    std::string at = "node at " + std::to_string(offset);
    // Must come before any read of the node, because the reads of Check require bytes that are
    // present.
    if (offset < hdr::kFirstRoot || !check_.holds(offset, node::kImageSize)) {
      check_.note(offset, "tree " + at + " lies outside the file");
      return std::nullopt;
    }
    std::uint32_t o = static_cast<std::uint32_t>(offset);
    // The node counts as live from here on, even if its contents turn out damaged. A second link
    // to it is reported and not followed.
    if (!facts_.live.insert(o).second) {
      check_.note(offset, "tree " + at + " is reached twice");
      return std::nullopt;
    }
    bool root = level == height_ - 1;
    if (check_.u8(o + node::kKind) == 0) check_.note(offset, at + " has kind 0");
    if (check_.i32(o + node::kSelfOffset) != offset) {
      check_.note(offset, at + " gives its own offset as " + std::to_string(check_.i32(o + node::kSelfOffset)));
    }
    if (check_.i16(o + node::kLevel) != level) {
      check_.note(offset, at + " has level " + std::to_string(check_.i16(o + node::kLevel)) + " where " +
                              std::to_string(level) + " belongs");
    }
    int count = check_.i16(o + node::kCount);
    // A root above level 0 needs two children; a root that is itself a leaf may hold the sentinel
    // alone.
    int least = root && level > 0 ? 2 : 1;
    if (count > node::kCapacity) {
      check_.note(offset, at + " holds count " + std::to_string(count) + ", more than 84");
    } else if (count < least) {
      check_.note(offset, at + " holds count " + std::to_string(count) + ", fewer than " + std::to_string(least));
    }
    // Keeps the reads inside the node whatever the count says: 90 reads 84 entries and -1 reads
    // none.
    int n = std::clamp(count, 0, node::kCapacity);
    std::vector<Entry> entries;
    for (int i = 0; i < n; ++i) {
      std::uint32_t e = o + node::entry_at(i);
      entries.push_back(Entry{Key{check_.i32(e + node::kEntryKeySize), check_.i32(e + node::kEntryOffset)},
                              check_.i32(e + node::kEntryLink)});
    }
    for (int i = 1; i < n; ++i) {
      // The sentinel's offset is not significant: only its size orders it.
      bool last_of_rightmost = rightmost && i == n - 1 && entries[i].key.size == node::kSentinelSize;
      // Keys compare by size, then by offset, so (20, 900) is above (20, 500) and below (21, 100).
      // For the sentinel it is enough that the entry before it does not have the sentinel size
      // too.
      if (last_of_rightmost ? entries[i - 1].key.size == node::kSentinelSize : !(entries[i - 1].key < entries[i].key)) {
        check_.note(offset, at + ": entry " + std::to_string(i) + " " + key_text(entries[i].key) +
                                " is not above entry " + std::to_string(i - 1) + " " + key_text(entries[i - 1].key));
        // One finding for each node is enough here; the entries are still used below.
        break;
      }
    }
    if (level == 0) {
      leaves(offset, entries, rightmost);
    } else {
      // Only the last child of a rightmost node is rightmost itself, so a single leaf is expected
      // to end with the sentinel.
      for (int i = 0; i < n; ++i) child(offset, entries[i], level, rightmost && i == n - 1);
    }
    // Without entries there is no last key, and the parent skips its separator check.
    if (n == 0) return std::nullopt;
    return entries[n - 1].key;
  }

 private:
  void leaves(std::int32_t node, const std::vector<Entry>& entries, bool rightmost) {
    std::string at = "leaf at " + std::to_string(node);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      bool sentinel = rightmost && i + 1 == entries.size();
      if (sentinel) {
        if (e.key.size != node::kSentinelSize || e.link != 0) {
          check_.note(node, "the rightmost " + at + " does not end with the sentinel (size 2147483647, link 0)");
        } else {
          // Only a correct sentinel is passed over. A last entry with an ordinary size goes on
          // through the checks below and is recorded as an extent.
          continue;
        }
      }
      if (e.key.size == node::kSentinelSize) {
        check_.note(node, at + " holds the sentinel size before its end");
        // Keeps the sentinel size out of leaf_extents, where it would be compared with the extents
        // of the file.
        continue;
      }
      if (e.link != e.key.offset) {
        check_.note(node, at + ": entry " + key_text(e.key) + " has link " + std::to_string(e.link));
      }
      if (previous_leaf_ && !(*previous_leaf_ < e.key)) {
        check_.note(node, at + ": entry " + key_text(e.key) + " is not above the leaf key before it " +
                              key_text(*previous_leaf_));
      }
      // Set even after an order finding, so the next entry is compared with this one and one bad
      // key does not condemn the rest of the leaf.
      previous_leaf_ = e.key;
      // On a duplicate offset the map keeps the size listed first.
      if (!facts_.leaf_extents.emplace(e.key.offset, e.key.size).second) {
        check_.note(node, at + ": offset " + std::to_string(e.key.offset) + " is listed twice in the tree");
      }
    }
    if (rightmost && entries.empty()) check_.note(node, "the rightmost " + at + " is empty: the sentinel is gone");
  }

  void child(std::int32_t node, const Entry& e, int level, bool rightmost) {
    std::optional<Key> last = visit(e.link, level - 1, rightmost);
    if (!last) return;
    // The rightmost separator is checked by size alone, because the sentinel's offset carries no
    // meaning.
    bool ok = rightmost ? e.key.size == node::kSentinelSize : e.key == *last;
    if (!ok) {
      check_.note(node, "node at " + std::to_string(node) + ": separator " + key_text(e.key) + " for the child at " +
                            std::to_string(e.link) + " differs from its last key " + key_text(*last));
    }
  }

  Check& check_;
  int height_;
  TreeFacts& facts_;
  std::optional<Key> previous_leaf_;
};

}  // namespace

std::string key_text(Key k) { return "(" + std::to_string(k.size) + ", " + std::to_string(k.offset) + ")"; }

// The root is the rightmost node of its level, and levels count down to 0 at the leaves: height 2
// puts it at level 1.
void check_tree(Check& check, int height, std::int32_t root, TreeFacts& facts) {
  TreeWalk(check, height, facts).visit(root, height - 1, true);
}

// Follows the links from head until 0. An offset outside the file or a cycle ends the walk, as
// nothing beyond it can be followed, while a wrong kind or self offset is only noted. Run it after
// check_tree, whose live set it reads.
void check_free_nodes(Check& check, std::int32_t head, TreeFacts& facts) {
  std::set<std::uint32_t> seen;
  for (std::int32_t offset = head; offset != 0;) {
    std::string at = "freed node at " + std::to_string(offset);
    if (offset < hdr::kFirstRoot || !check.holds(offset, node::kImageSize)) {
      check.note(offset, "the free-node list names " + std::to_string(offset) + ", outside the file");
      return;
    }
    std::uint32_t o = static_cast<std::uint32_t>(offset);
    // A set of its own is needed: a node that is also in the tree never enters facts.freed, so a
    // cycle through such nodes would go unnoticed there.
    if (!seen.insert(o).second) {
      check.note(offset, "the free-node list has a cycle at " + std::to_string(offset));
      return;
    }
    if (facts.live.count(o) != 0) {
      check.note(offset, "node at " + std::to_string(offset) + " is both in the tree and on the free-node list");
    } else {
      facts.freed.insert(o);
    }
    if (check.u8(o + node::kKind) != node::kKindFreed) check.note(offset, at + " is not marked freed (kind 10)");
    if (check.i32(o + node::kSelfOffset) != offset) {
      check.note(offset, at + " gives its own offset as " + std::to_string(check.i32(o + node::kSelfOffset)));
    }
    offset = check.i32(o + node::kNextFree);
  }
}

}  // namespace dbv::tools::detail
