/*
 * Repairs a DBV file in a work copy and replaces the original once that copy has been checked and
 * found sound. A first walk of the original counts what it holds and collects the nodes and the
 * regions that cannot be placed; a file that already verifies is left alone after that. Otherwise
 * the store opens the copy, the regions are mended, a new tree is started, and a second walk
 * enters the free extents. Both walks read the original, so changes in the copy cannot disturb
 * them. A file damaged in its signature alone gets two bytes written and skips the rebuild.
 */
#include "tools/repair/repair.h"

#include <algorithm>
#include <set>
#include <span>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "host/dos_path.h"
#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/space/allocator.h"
#include "store/space/allocator_internal.h"
#include "store/space/node_cache.h"
#include "store/space/tree.h"
#include "store/store_access.h"
#include "store/values/block.h"
#include "tools/repair/repair_files.h"
#include "tools/repair/repair_reader.h"
#include "tools/repair/repair_walk.h"

namespace dbv::tools {

namespace {

constexpr char kAlias[] = "DBVREPAIR";
constexpr std::uint8_t kKept = store::type::kRefused;  // 21: never written, released or replaced by the store
// Progress is reported after at least 1,048,576 bytes since the last report; a single piece longer
// than that makes the step larger.
constexpr std::uint64_t kProgressStep = 1u << 20;

using Progress = std::function<void(const std::string&, std::uint64_t, std::uint64_t)>;

// Gives two digits for each byte read, so a region starting four bytes before the end of the file
// yields eight digits instead of twelve.
std::string hex6(FileReader& r, std::uint64_t at) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::uint8_t b[6] = {};
  std::uint32_t n = r.read(at, b, 6);
  std::string s;
  for (std::uint32_t i = 0; i < n; ++i) {
    s.push_back(kDigits[b[i] >> 4]);
    s.push_back(kDigits[b[i] & 15]);
  }
  return s;
}

// The first pass: what the file holds, and the damage to mend before the tree is rebuilt.
struct Survey {
  // Offsets of the nodes found, whether or not the old structure knew them; they feed the new
  // free-node list.
  std::vector<std::uint32_t> nodes;
  // Regions whose prefix must be written anew, both those with a restorable length and those to be
  // kept as type 21.
  std::vector<Piece> unplaced;
};

Survey survey(FileReader& r, const OldStructure& old, const std::set<std::uint32_t>& named, RepairResult& result,
              const Progress& progress) {
  Survey s;
  RepairWalk walk(r, named);
  Piece piece;
  std::uint64_t shown = 0;
  while (walk.next(&piece)) {
    if (progress && walk.position() - shown >= kProgressStep) {
      shown = walk.position();
      progress("walking", shown, r.size());
    }
    // The note of an unplaced piece is left to its case below, where it is joined to what was
    // done; adding it here too would list a region that is merely kept as if it had been mended.
    if (!piece.note.empty() && piece.kind != PieceKind::kUnplaced) result.mended.push_back(piece.note);
    switch (piece.kind) {
      case PieceKind::kNode:
        s.nodes.push_back(piece.offset);
        ++result.nodes_found;
        // A node counts as lost when it is neither in the old tree nor on the old free list; being
        // in one of them is enough to be known.
        if (old.tree_nodes.count(piece.offset) == 0 && old.listed_free_nodes.count(piece.offset) == 0)
          ++result.lost_nodes;
        break;
      case PieceKind::kBlock:
        ++result.value_blocks;
        result.value_bytes += piece.length;
        break;
      case PieceKind::kFree:
        ++result.free_extents;
        result.free_bytes += piece.length;
        break;
      case PieceKind::kUnplaced: {
        // A restorable piece is a value block with a wrong length, so it counts as one. The others
        // count as unplaced bytes, and their first six are recorded in the report because the new
        // prefix replaces them.
        if (piece.restorable) {
          result.mended.push_back(piece.note + ": its length is restored to " + std::to_string(piece.restored_length) +
                                  ", which ends it where the next region begins");
          ++result.value_blocks;
          result.value_bytes += piece.length;
        } else {
          result.unplaced.push_back(
              UnplacedRegion{piece.offset, piece.length, piece.note,
                             "kept as a block of type 21; its first six bytes were " + hex6(r, piece.offset)});
          result.unplaced_bytes += piece.length;
        }
        s.unplaced.push_back(piece);
        break;
      }
    }
  }
  return s;
}

// Makes the changes in the work copy, which must already be the current area of core. The original
// is read for the bytes the copy's new prefixes take over.
class Rebuild {
 public:
  Rebuild(store::Core& core, FileReader& original) : core_(core), original_(original) {}

  bool write(std::uint64_t at, const std::uint8_t* bytes, std::uint32_t n) {
    // A short write counts as a failure too, even when the call itself returns no error.
    std::uint32_t done = 0;
    int e = core_.files.write_at(core_.current().handle(), static_cast<std::uint32_t>(at), bytes, n, &done);
    return e == dos::kOk && done == n;
  }

  bool mend(const Piece& piece) {
    std::uint8_t prefix[store::kPrefixSize];
    if (piece.restorable) {
      store::encode_prefix(store::BlockPrefix{piece.restored_length, piece.counter, piece.type}, prefix);
      return write(piece.offset, prefix, sizeof prefix);
    }
    // A block's length leaves out its prefix: a region of 40 bytes gets a length of 34 behind a
    // six-byte prefix. A region shorter than the smallest block is widened to that size first, so
    // the subtraction is made on a whole block.
    const std::uint32_t space = std::max(piece.length, RepairWalk::kMinimumBlock);
    store::encode_prefix(store::BlockPrefix{static_cast<std::int32_t>(space - store::kPrefixSize),
                                            original_.u8(piece.offset + format::block::kCounter), kKept},
                         prefix);
    if (!write(piece.offset, prefix, sizeof prefix)) return false;
    if (piece.length >= space) return true;
    // Bytes cut off at the end of the file: the block is made whole with zeros.
    std::vector<std::uint8_t> zeros(space - std::max<std::uint32_t>(piece.length, store::kPrefixSize), 0);
    return write(static_cast<std::uint64_t>(piece.offset) + space - zeros.size(), zeros.data(),
                 static_cast<std::uint32_t>(zeros.size()));
  }

  // A one-level tree holding only the sentinel, and an empty free-node list.
  void fresh_tree() {
    // The old root's place is reused and the free-node head cleared, so this must come before
    // free_nodes: run afterwards, it would drop the list just built.
    store::SlotView slot = core_.current();
    slot.set_height(1);
    slot.set_free_node_head(0);
    slot.set_path_offset(0, store::hdr::kFirstRoot);
    slot.set_path_index(0, -1);
    slot.set_dirty(true);
    store::NodeBufferView root = core_.buffer(store::fetch_node(core_, store::hdr::kFirstRoot));
    root.set_next_free(0);
    root.set_marker(1);
    root.set_kind(store::node::kKindLive);
    root.set_count(1);
    root.set_level(0);
    root.entry(0).set_size(store::node::kSentinelSize);
    root.entry(0).set_offset(0);
    root.entry(0).set_link(0);
    root.set_dirty(true);
  }

  // The lowest offsets end up first on the list, so the tree takes them first.
  void free_nodes(std::vector<std::uint32_t> nodes) {
    std::sort(nodes.begin(), nodes.end(), std::greater<>());
    for (std::uint32_t n : nodes) {
      // This node is already the live root of the new tree; on the free list as well, it would be
      // handed out a second time.
      if (n == store::hdr::kFirstRoot) continue;
      store::free_node(core_, store::fetch_node(core_, static_cast<std::int32_t>(n)));
    }
  }

  bool add_extent(std::int32_t size, std::int32_t offset) {
    // Asked before anything is written, so an extent that is refused leaves neither tags nor a
    // tree entry behind.
    if (!store::space::can_insert(core_, size, offset, {})) return false;
    store::write_free_tags(core_, size, offset);
    store::space::insert_extent(core_, size, offset);
    return true;
  }

 private:
  store::Core& core_;
  FileReader& original_;
};

bool rebuild(Files& files, const std::string& work, FileReader& r, const std::set<std::uint32_t>& named,
             const Survey& s, RepairResult& result, const Progress& progress) {
  auto clock = NewSystemClock();
  Memory memory;
  Store store(files, memory, *clock);
  store.call("V_JOURNAL", {Item::Logical(false)});  // a work file: a crash throws it away
  store.call("V_BUFFERS", {Item::Integer(25)});
  store::Core& core = store::core_of(store);
  // The area is opened for exclusive use, and the functions below work on it as the current area.
  if (!store::open_area(core, work, kAlias, -1, store::hdr::kShareExclusive, dos::kReadWrite)) {
    result.problem = work + ": the store cannot open the copy (error " + std::to_string(core.st.last_error) + ")";
    return false;
  }
  // Cleared after opening, so that what the flags say at the end concerns the rebuild alone.
  core.structure_write_failed = false;
  core.structure_read_failed = false;
  Rebuild b(core, r);
  bool ok = true;
  // The first failure stops the mending, since mend is not called once ok is false. The tree loop
  // is then skipped too, but the flush and the close still run.
  for (const Piece& piece : s.unplaced) ok = ok && b.mend(piece);
  b.fresh_tree();
  // Nodes go on the list before any extent is inserted, because the growing tree takes its nodes
  // from there.
  b.free_nodes(s.nodes);
  // The same named set as in the survey is passed, so that both walks judge the same bytes by the
  // same knowledge.
  RepairWalk walk(r, named);
  Piece piece;
  std::uint64_t shown = 0;
  while (ok && walk.next(&piece)) {
    if (progress && walk.position() - shown >= kProgressStep) {
      shown = walk.position();
      progress("rebuilding", shown, r.size());
    }
    if (piece.kind == PieceKind::kFree) {
      ok = b.add_extent(piece.value_length, static_cast<std::int32_t>(piece.offset));
      if (!ok)
        result.problem =
            "the free-space tree cannot take every free extent (error " + std::to_string(core.st.last_error) + ")";
    }
  }
  // The failure flags are read after the flush and the close, as changes held in buffers may reach
  // the file only then.
  store::flush_store(core);
  store::close_area(core, core.st.current_area, true);
  if (ok && (core.structure_write_failed || core.structure_read_failed)) {
    result.problem = work + ": the rebuilt tree could not be written";
    ok = false;
  } else if (!ok && result.problem.empty()) {
    // A refused extent has set its own message by now, so an empty one means that mend failed.
    result.problem = work + ": the mended bytes could not be written";
  }
  return ok;
}

// The file's bytes with its signature as the store writes it.
class MendedSignature final : public ByteSource {
 public:
  explicit MendedSignature(FileReader& r) : r_(r) {}
  std::uint64_t size() const override { return r_.size(); }
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    std::span<const std::uint8_t> b = r_.bytes(offset, count);
    if (offset >= kSignatureWidth) return b;
    scratch_.assign(b.begin(), b.end());
    // A read may begin inside the signature: from offset 1, i starts at 1 and scratch_[0] receives
    // the second signature byte.
    for (std::uint64_t i = offset; i < kSignatureWidth && i < offset + count; ++i) {
      scratch_[i - offset] = format::hdr::kSignatureBytes[i];
    }
    return scratch_;
  }
  // Only the first two bytes differ from the signature: the two that hold 0 are part of it too.
  static constexpr std::uint64_t kSignatureWidth = 2;

 private:
  FileReader& r_;
  std::vector<std::uint8_t> scratch_;
};

// A node's header is sound at `offset`: its kind, and its own offset.
bool node_header_at(FileReader& r, std::int64_t offset) {
  // The offset is signed and tested before the cast, because a damaged header can give a negative
  // root, which would turn into a huge unsigned position. The whole node image must lie within the
  // file, not just its header.
  if (offset < format::hdr::kFirstRoot || !r.holds(static_cast<std::uint64_t>(offset), format::node::kImageSize)) {
    return false;
  }
  const auto at = static_cast<std::uint64_t>(offset);
  const std::uint8_t kind = r.u8(at + format::node::kKind);
  return (kind == format::node::kKindLive || kind == format::node::kKindFreed) &&
         r.i32(at + format::node::kSelfOffset) == offset;
}

// A file the store refuses for its signature alone: the signature's first two
// bytes are wrong, its last two and the height sound, and nodes with sound
// headers stand where the first root of every file stands and where the
// header says the root is.
bool signature_alone_damaged(FileReader& r) {
  namespace hdr = format::hdr;
  // With both bytes right, the store's refusal has some other cause, which writing the signature
  // would not cure.
  if (r.u8(0) == hdr::kSignatureBytes[0] && r.u8(1) == hdr::kSignatureBytes[1]) return false;
  if (r.u8(2) != hdr::kSignatureBytes[2] || r.u8(3) != hdr::kSignatureBytes[3]) return false;
  std::int16_t height = r.i16(hdr::kHeight);
  if (height < 1 || height > static_cast<std::int16_t>(hdr::kMaxLevels)) return false;
  return node_header_at(r, hdr::kFirstRoot) && node_header_at(r, read_old_structure(r).root);
}

bool write_signature(Files& files, const std::string& path) {
  int handle = 0;
  if (files.open(path, dos::kReadWrite | dos::kDenyAll, &handle) != dos::kOk) return false;
  std::uint32_t done = 0;
  bool ok =
      files.write_at(handle, 0, format::hdr::kSignatureBytes, MendedSignature::kSignatureWidth, &done) == dos::kOk &&
      done == MendedSignature::kSignatureWidth && files.commit(handle) == dos::kOk;
  // Close stands first in the expression so that the handle is released even when the write or the
  // commit failed.
  return files.close(handle) == dos::kOk && ok;
}

}  // namespace

RepairResult repair_dbv(Files& files, const std::string& named_path, const RepairOptions& options) {
  RepairResult result;
  // The file under its name on disk, as the store opens it: the backup and
  // the repaired copy go beside that name, never a second one.
  const std::string path = host::resolve_dos_path(named_path);
  // A refusal ends the repair unless it says the file is no DBV file, which a damaged signature
  // also brings about. That message stays in result.problem and is the answer if the signature
  // turns out not to be the sole damage.
  const bool refused = !apply_live_journal(files, path, &result.problem);
  if (refused && result.problem != kNotADbvFile) return result;
  HeldFile held(files, path);
  if (!held.ok()) {
    result.problem = held.problem();
    return result;
  }
  FileReader r(files, held.handle());
  const bool mend_signature = refused;
  if (refused) {
    if (!signature_alone_damaged(r)) return result;
    if (!options.mend_signature) {
      result.problem += " (its signature alone is damaged: its other header bytes and its first node are sound; "
                        "--mend-signature writes it back)";
      return result;
    }
    result.problem.clear();
  }
  result.file_size = r.size();
  OldStructure old = read_old_structure(r);
  result.old_height = old.height;
  result.old_tree_nodes = old.tree_nodes.size();
  result.old_free_nodes = old.listed_free_nodes.size();
  result.old_problems = old.problems;
  // Every node the old structure refers to, from the tree or the free list; the walks use these
  // offsets as a guide.
  std::set<std::uint32_t> named = old.tree_nodes;
  named.insert(old.listed_free_nodes.begin(), old.listed_free_nodes.end());

  if (mend_signature)
    result.mended.push_back("the signature at 0 was " + hex6(r, 0).substr(0, 4) + ": it is written back as DCFA");
  Survey s = survey(r, old, named, result, options.progress);
  if (r.failed()) {
    result.problem = "the file could not be read (DOS error " + std::to_string(r.error()) + ")";
    return result;
  }
  auto checking = [&](const std::string& phase) {
    // The phase is copied because the returned function outlives this call; options is held by
    // reference and lasts as long as the repair.
    return [&options, phase](std::uint64_t done, std::uint64_t total) {
      if (options.progress) options.progress(phase, done, total);
    };
  };
  bool sound_but_its_signature = false;
  {
    // A sound file is left as it is, and with it the backup of an earlier
    // repair; it is only read, so a read-only file in a read-only folder will do.
    MendedSignature mended(r);
    VerifyOptions verify;
    verify.keep_regions = false;
    auto progress = checking("checking");
    verify.progress = [&](std::uint64_t offset) { progress(offset, r.size()); };
    Report as_is = mend_signature ? verify_dbv(mended, verify) : verify_dbv(r, verify);
    if (r.failed()) {
      result.problem = "the file could not be read (DOS error " + std::to_string(r.error()) + ")";
      return result;
    }
    // A file sound but for its signature must not return here, since its two bytes are still to be
    // written.
    if (as_is.sound() && !mend_signature) {
      result.already_sound = true;
      result.height = as_is.height;
      result.tree_nodes = as_is.live_nodes;
      result.free_nodes = as_is.freed_nodes;
      result.new_size = r.size();
      return result;
    }
    sound_but_its_signature = as_is.sound();
  }
  const std::string work = work_path(path, "repair");
  if (!copy_to_new_file(files, held.handle(), work, &result.problem, checking("copying"))) {
    discard(work);
    return result;
  }
  // This comes before the rebuild because the store refuses to open a copy whose signature is
  // wrong.
  if (mend_signature && !write_signature(files, work)) {
    result.problem = work + ": the signature could not be written";
    discard(work);
    return result;
  }
  // A read error makes the second walk end early, which looks like a normal end to rebuild;
  // without the test of r.failed() the new tree could lack free extents.
  if (!sound_but_its_signature && (!rebuild(files, work, r, named, s, result, options.progress) || r.failed())) {
    if (result.problem.empty()) result.problem = "the file could not be read again";
    discard(work);
    return result;
  }
  Report report;
  if (!check_file(files, work, &report, &result.new_size, &result.problem, checking("checking the result"))) {
    discard(work);
    return result;
  }
  // Filled in before the verdict, so a result that is not sound is reported with its figures as
  // well as its findings.
  result.height = report.height;
  result.tree_nodes = report.live_nodes;
  result.free_nodes = report.freed_nodes;
  if (!report.sound()) {
    result.remaining = report.findings;
    result.problem = "the rebuilt file is not sound; the original is left as it was";
    discard(work);
    return result;
  }
  // The backup waits until the copy has passed its check and comes before the original is
  // replaced; if it cannot be made, the original stays in place.
  if (options.backup && !keep_backup(path, &result.backup, &result.problem)) {
    discard(work);
    return result;
  }
  if (!put_in_place(files, work, path, &result.problem)) {
    discard(work);
    return result;
  }
  result.repaired = true;
  return result;
}

}  // namespace dbv::tools
