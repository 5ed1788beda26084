// Each step of the walk moves forward by at least one byte and every look
// ahead is bounded (a run of three regions), so the walk ends on any input.
//
// Signs of a node at a place: its kind byte (10 or 11, which no value block
// and no free tag carries), its own offset at +6, and the eight filler bytes
// 0xDB at +1022 that the file took when the node's space was added. A single
// damaged byte leaves two of the three; a place that the tree or the free-node
// list names needs only one. A stretch of 1030 bytes 0xDB is a node whose image
// never reached the file.
#include "tools/repair/repair_walk.h"

#include <algorithm>

#include "format/free_tag.h"
#include "format/node.h"
#include "tools/common/type_codes.h"

namespace dbv::tools {

namespace {

namespace hdr = format::hdr;
namespace node = format::node;
namespace block = format::block;
namespace free_tag = format::free_tag;

// A free tag and a block prefix are both read at the start of a region, so sizes and lengths below
// count from behind these bytes.
constexpr std::uint32_t kPrefix = block::kPrefixSize;
// Damaged bytes can pass for a block prefix by chance; asking for several regions in a row makes a
// false restart unlikely.
constexpr int kRun = 3;

// Counts differing bytes, not bits: 300 (0x0000012C) and 1324 (0x0000052C) give 1. restore_length
// takes a count of exactly one as a single damaged byte.
int differing_bytes(std::int32_t a, std::int32_t b) {
  int n = 0;
  for (int i = 0; i < 4; ++i)
    n += ((static_cast<std::uint32_t>(a) >> (8 * i)) & 0xFF) != ((static_cast<std::uint32_t>(b) >> (8 * i)) & 0xFF);
  return n;
}

std::string at_text(std::uint64_t p) { return std::to_string(p); }

}  // namespace

// Collects the offsets named by the tree first and by the free-node list second, because the list
// is checked against the finished tree set. Damage is put into `problems` and never stops the
// function, so both sets may be incomplete.
OldStructure read_old_structure(FileReader& r) {
  OldStructure s;
  s.height = r.i16(hdr::kHeight);
  s.free_node_head = r.i32(hdr::kFreeNodeHead);
  auto inside = [&](std::int32_t offset) {
    return offset >= hdr::kFirstRoot && r.holds(static_cast<std::uint32_t>(offset), node::kImageSize);
  };
  // A damaged internal node may name many places; no more nodes than the file can hold are visited.
  const std::uint64_t most = r.size() / node::kGrowth + 2;
  if (s.height >= 1 && s.height <= hdr::kMaxLevels) {
    s.root = r.i32(hdr::path_slot(s.height - 1));
    // Every entry carries its level: with height 3 the root has level 2, and nodes on level 0 are
    // leaves whose links are not followed.
    std::vector<std::pair<std::int32_t, int>> todo{{s.root, s.height - 1}};
    // The second condition bounds the work: a file of 10300 bytes allows 10300 / 1030 + 2 = 12
    // nodes.
    while (!todo.empty() && s.tree_nodes.size() < most) {
      auto [offset, level] = todo.back();
      todo.pop_back();
      if (!inside(offset)) {
        s.problems.push_back("the tree names a node at " + std::to_string(offset) + ", outside the file");
        continue;
      }
      // Inserting before descending is what ends a cycle: a second arrival fails here and its
      // links are not pushed again.
      if (!s.tree_nodes.insert(static_cast<std::uint32_t>(offset)).second) {
        s.problems.push_back("the tree reaches the node at " + std::to_string(offset) + " twice");
        continue;
      }
      if (level == 0) continue;
      // The count comes from the file and may be damaged. Clamping turns a negative one into no
      // entries and keeps entry reads within the node's capacity.
      int count = std::clamp<int>(r.i16(static_cast<std::uint32_t>(offset) + node::kCount), 0, node::kCapacity);
      for (int i = 0; i < count; ++i) {
        todo.emplace_back(r.i32(static_cast<std::uint32_t>(offset) + node::entry_at(i) + node::kEntryLink), level - 1);
      }
    }
  } else {
    s.problems.push_back("the tree height " + std::to_string(s.height) + " is outside 1 to 5");
  }
  // Offset 0 ends the list. A node that is also in the tree is reported and followed further, but
  // a link outside the file or a repeated node stops the loop, as there is no sound link to go on
  // with.
  for (std::int32_t offset = s.free_node_head; offset != 0;) {
    if (!inside(offset)) {
      s.problems.push_back("the free-node list names " + std::to_string(offset) + ", outside the file");
      break;
    }
    if (s.tree_nodes.count(static_cast<std::uint32_t>(offset)) != 0) {
      s.problems.push_back("the node at " + std::to_string(offset) + " is both in the tree and on the free-node list");
    }
    if (!s.listed_free_nodes.insert(static_cast<std::uint32_t>(offset)).second) {
      s.problems.push_back("the free-node list has a cycle at " + std::to_string(offset));
      break;
    }
    offset = r.i32(static_cast<std::uint32_t>(offset) + node::kNextFree);
  }
  return s;
}

RepairWalk::RepairWalk(FileReader& reader, const std::set<std::uint32_t>& nodes) : r_(reader), nodes_(nodes) {}

// Weighs three signs. Two are enough anywhere, one is enough where `nodes_` names the place; so a
// node with a wrong kind byte and a wrong self offset passes only if it is named.
bool RepairWalk::node_at(std::uint64_t p) {
  if (!r_.holds(p, node::kGrowth)) return false;
  std::uint8_t kind = r_.u8(p + node::kKind);
  bool kind_ok = kind == node::kKindLive || kind == node::kKindFreed;
  bool self_ok = static_cast<std::uint32_t>(r_.i32(p + node::kSelfOffset)) == p;
  std::uint8_t tail[node::kGrowth - node::kImageSize] = {};
  r_.read(p + node::kImageSize, tail, sizeof tail);
  bool tail_ok = std::all_of(std::begin(tail), std::end(tail), [](std::uint8_t b) { return b == node::kGrowthFill; });
  bool named = nodes_.count(static_cast<std::uint32_t>(p)) != 0;
  int signs = kind_ok + self_ok + tail_ok;
  if (signs >= 2 || (named && signs >= 1)) return true;
  // Reached with too few signs. What remains possible is a node made of filler throughout, so
  // without a filled tail the image need not be read.
  if (!tail_ok) return false;
  std::vector<std::uint8_t> image(node::kImageSize);
  r_.read(p, image.data(), node::kImageSize);
  return std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == node::kGrowthFill; });
}

bool RepairWalk::looks_free(std::uint64_t p) {
  return r_.holds(p, free_tag::kTagSize) &&
         free_tag::marks_free(r_.u8(p + free_tag::kCounter), r_.u8(p + free_tag::kType));
}

// A zero length is accepted. Type 0 is refused separately because recognised_type accepts it as
// the code for free space.
bool RepairWalk::block_fits(std::uint64_t p) {
  if (!r_.holds(p, kPrefix)) return false;
  std::int32_t length = r_.i32(p + block::kLength);
  std::uint8_t type = r_.u8(p + block::kType);
  return type != 0 && recognised_type(type) && length >= 0 && r_.holds(p, block::space(length));
}

// Tests in the same order as next(): node, free extent, block. Zero can mean failure because a
// region's end always lies beyond its start. Bytes that look free but have a bad size or end tag
// fail at once and are not tried as a block.
std::uint64_t RepairWalk::sound_end(std::uint64_t p) {
  if (node_at(p)) return p + node::kGrowth;
  if (looks_free(p)) {
    std::int32_t size = r_.i32(p + free_tag::kSize);
    if (size < free_tag::kMinSize || !r_.holds(p, free_tag::kTagSize + static_cast<std::uint64_t>(size))) return 0;
    std::uint64_t tag = free_tag::end_tag(p, size);
    bool end_ok = r_.i32(tag + free_tag::kSize) == size &&
                  free_tag::marks_free(r_.u8(tag + free_tag::kCounter), r_.u8(tag + free_tag::kType));
    return end_ok ? tag + free_tag::kTagSize : 0;
  }
  if (block_fits(p)) return p + block::space(r_.i32(p + block::kLength));
  return 0;
}

// Reaching the exact end of the file counts as sound even before the run is complete; otherwise
// the last regions of a file could never confirm what precedes them.
bool RepairWalk::sound_run(std::uint64_t p) {
  for (int k = 0; k < kRun; ++k) {
    if (p == r_.size()) return true;
    p = sound_end(p);
    if (p == 0) return false;
  }
  return true;
}

// Only meaningful for a place where next() found no node, free extent or block. The tests run from
// the most specific failure to the least, and the last message is what remains once type and
// length have been ruled out.
std::string RepairWalk::what_is_wrong(std::uint64_t p) {
  std::string size = std::to_string(r_.size());
  if (!r_.holds(p, kPrefix)) return "the file ends at " + size + " inside the six bytes at " + at_text(p);
  std::int32_t length = r_.i32(p + block::kLength);
  // This byte is used as the node kind here and as the type code below, so the messages rely on
  // both standing at the same place.
  std::uint8_t type = r_.u8(p + node::kKind);
  if ((type == node::kKindLive || type == node::kKindFreed) && !r_.holds(p, node::kGrowth)) {
    return "the file ends at " + size + " inside the node at " + at_text(p);
  }
  if (looks_free(p)) {
    std::string what = "free extent at " + at_text(p) + " (size " + std::to_string(length) + ")";
    if (length < free_tag::kMinSize) return what + " is smaller than 6 bytes";
    if (!r_.holds(p, kPrefix + static_cast<std::uint64_t>(length)))
      return what + " runs past the end of the file at " + size;
    return what + " has a broken end tag and no sound region behind it";
  }
  std::string what = "block at " + at_text(p) + " (length " + std::to_string(length) + ")";
  if (type == 0 || !recognised_type(type))
    return what + " has type code " + std::to_string(type) + ", which no value carries";
  if (length < 0) return what + " has a negative length";
  return what + " runs past the end of the file at " + size;
}

// One damaged byte of the length is mended when the type is sound and the
// block would then end exactly where the next sound region begins.
bool RepairWalk::restore_length(std::uint64_t p, std::uint64_t q, std::int32_t* length) {
  // The end of the file is no evidence of where a block ended, so nothing is restored from it.
  if (q >= r_.size() || q - p < kMinimumBlock) return false;
  std::uint8_t type = r_.u8(p + block::kType);
  if (type == 0 || !recognised_type(type)) return false;
  std::int32_t damaged = r_.i32(p + block::kLength);
  std::uint64_t data = q - p - kPrefix;
  int found = 0;
  constexpr auto kMinData = static_cast<std::int32_t>(block::kMinData);
  // Above the minimum the data size is the only candidate. At or below it the block may be padded,
  // so every length from 1 to the minimum is tried.
  std::int32_t lo = data > kMinData ? static_cast<std::int32_t>(data) : 1;
  std::int32_t hi = data > kMinData ? static_cast<std::int32_t>(data) : kMinData;
  for (std::int32_t c = lo; c <= hi; ++c) {
    if (differing_bytes(c, damaged) == 1) {
      *length = c;
      ++found;
    }
  }
  // Two fitting candidates would make the choice a guess. A damaged 0x01000003 in a small block
  // fits only 3, while a damaged 0 fits every candidate and is refused. `*length` may have been
  // written even on false, so it counts only on true.
  return found == 1;
}

// Sets `pos_` to the end of the piece before each successful return, so pieces follow one another
// without gap or overlap. Intact readings are tried first, and the byte-by-byte search starts only
// when all have failed.
bool RepairWalk::next(Piece* piece) {
  const std::uint64_t size = r_.size();
  if (pos_ >= size) return false;
  *piece = Piece{};
  std::uint64_t p = pos_;
  piece->offset = static_cast<std::uint32_t>(p);
  if (p == hdr::kFirstRoot) {
    // The first root always stands here, whatever its bytes say.
    piece->kind = PieceKind::kNode;
    piece->length = node::kImageSize;
    if (size < hdr::kFirstRoot + node::kImageSize) {
      piece->note = "the file ends at " + std::to_string(size) + " inside the first root";
    }
    // May lie beyond the end of a short file, which is why the test at the top is `>=` and not
    // equality.
    pos_ = hdr::kFirstRoot + node::kImageSize;
    return true;
  }
  if (node_at(p)) {
    piece->kind = PieceKind::kNode;
    piece->length = node::kGrowth;
    std::uint8_t kind = r_.u8(p + node::kKind);
    // A node accepted with a sign missing is still placed; the note tells of a bad kind or self
    // offset, not of bad filler.
    if ((kind != node::kKindLive && kind != node::kKindFreed) ||
        static_cast<std::uint32_t>(r_.i32(p + node::kSelfOffset)) != p) {
      piece->note = "node at " + at_text(p) + " has a damaged header";
    }
    pos_ = p + node::kGrowth;
    return true;
  }
  if (looks_free(p)) {
    std::int32_t s = r_.i32(p + free_tag::kSize);
    if (s >= free_tag::kMinSize && r_.holds(p, free_tag::kTagSize + static_cast<std::uint64_t>(s))) {
      std::uint64_t end = p + free_tag::kTagSize + static_cast<std::uint64_t>(s);
      // The size in the start tag covers the end tag too, so `end` is known without reading that
      // tag. If the end tag is broken, the size is believed only when a sound run begins at `end`.
      bool sound = sound_end(p) == end;
      if (sound || sound_run(end)) {
        piece->kind = PieceKind::kFree;
        piece->length = static_cast<std::uint32_t>(end - p);
        piece->value_length = s;
        if (!sound)
          piece->note = "free extent at " + at_text(p) + " (size " + std::to_string(s) + ") has a broken end tag at " +
                        std::to_string(free_tag::end_tag(p, s));
        pos_ = end;
        return true;
      }
    }
  }
  if (block_fits(p)) {
    piece->kind = PieceKind::kBlock;
    piece->value_length = r_.i32(p + block::kLength);
    piece->counter = r_.u8(p + block::kCounter);
    piece->type = r_.u8(p + block::kType);
    piece->length = static_cast<std::uint32_t>(block::space(piece->value_length));
    pos_ = p + piece->length;
    return true;
  }
  piece->kind = PieceKind::kUnplaced;
  piece->note = what_is_wrong(p);
  std::uint64_t q = p + 1;
  for (; q <= size; ++q) {
    // The end tag of a free extent whose start tag is damaged names this place.
    if (q - p >= kMinimumBlock && looks_free(q - free_tag::kTagSize)) {
      // An end tag at 2040 with size 40 names 2000 as the start. It is accepted only if that is
      // `p` and the file makes sense from `q` on, since stray bytes can look like a tag.
      std::int32_t s = r_.i32(q - free_tag::kTagSize + free_tag::kSize);
      if (s >= free_tag::kMinSize && q - free_tag::kTagSize - static_cast<std::uint64_t>(s) == p &&
          (q == size || sound_run(q))) {
        piece->kind = PieceKind::kFree;
        piece->length = static_cast<std::uint32_t>(q - p);
        piece->value_length = s;
        piece->note = "free extent at " + at_text(p) + " (size " + std::to_string(s) +
                      ") has a broken start tag; its end tag at " + std::to_string(q - free_tag::kTagSize) +
                      " names it";
        pos_ = q;
        return true;
      }
    }
    if (q == size) break;
    // A node that the tree or list names is enough to restart on; any other place needs a whole
    // run. Nothing nearer than the smallest block is considered.
    if (q - p >= kMinimumBlock && ((nodes_.count(static_cast<std::uint32_t>(q)) != 0 && node_at(q)) || sound_run(q)))
      break;
  }
  piece->length = static_cast<std::uint32_t>(q - p);
  piece->to_end = q == size;
  // Only the length is in doubt here, so counter and type are handed on when it can be restored.
  // The piece stays kUnplaced, and the caller must look at `restorable`.
  piece->restorable = restore_length(p, q, &piece->restored_length);
  if (piece->restorable) {
    piece->counter = r_.u8(p + block::kCounter);
    piece->type = r_.u8(p + block::kType);
  }
  pos_ = q;
  return true;
}

}  // namespace dbv::tools
