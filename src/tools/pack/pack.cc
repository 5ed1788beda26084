/*
 * Packs a DBV store by copying the value blocks that table records still point to into a new
 * store, and rewrites the pointers in copies of those tables. Packer::run drives it in a fixed
 * order: collect the offsets the tables name, walk the old store to learn which are blocks, place
 * the values, close the work files, verify them and commit. The map refs_ links the phases, taking
 * each old offset to what is known of it and to its new offset. New content goes to work files
 * first, so a failure before the commit leaves the tables and the store unreplaced. A dry run only
 * computes the figures.
 */
#include "tools/pack/pack.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "format/block.h"
#include "format/bytes.h"
#include "format/header.h"
#include "format/node.h"
#include "host/dos_path.h"
#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/space/allocator.h"
#include "store/store_access.h"
#include "store/values/pointer.h"
#include "tools/common/codepage.h"
#include "tools/common/error_text.h"
#include "tools/common/pointer_check.h"
#include "tools/export/dbf_export.h"
#include "tools/repair/repair_files.h"
#include "tools/repair/repair_reader.h"
#include "tools/repair/repair_walk.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

namespace {

// No node is known beforehand; the walk keeps a reference to the set, so it must outlive the walk.
const std::set<std::uint32_t> kNoNodes;

// Caps the list of invalid pointers kept for the report; the count itself goes on past it.
constexpr std::size_t kListedProblems = 100;
constexpr std::uint64_t kNewFileSize =
    format::hdr::kFirstRoot + format::node::kImageSize;  // header and first root of a new file
// Bounds the copy and compare buffers at 1 MiB, however large a value or table is.
constexpr std::uint32_t kCopyChunk = 1u << 20;
constexpr std::uint32_t kPointer = store::kPointerSize;
constexpr char kAlias[] = "DBVPACK";
// Replaces a pointer that does not validate, and verify_table skips a field that holds it.
const std::string kBlank(kPointer, ' ');

// Bytes a block takes in the file for a value of `length` bytes, its prefix included. Use this for
// offsets and totals, and the value length for the allocator.
std::uint64_t block_space(std::int32_t length) { return format::block::space(length); }

// What pack knows of one old offset that a table names.
struct Ref {
  std::uint32_t new_offset = 0;  // 0 until the value is placed
  // Length of the value, not of the block; block_space turns one into the other.
  std::int32_t length = 0;
  // A pointer must carry this same counter to match the block, and the rewritten pointer carries
  // it on.
  std::uint8_t counter = 0;
  std::uint8_t type = 0;
  bool block = false;  // a value block of the walk begins there
};
using RefMap = std::unordered_map<std::uint32_t, Ref>;

// One table through the run. The reader works on the handle that `held` owns, so `held` is
// declared first and destroyed last. `work` stays empty until run names the copy, and `out` is 0
// whenever no handle is open; discard_work relies on both.
struct Table {
  std::string path;
  TableLayout layout;
  std::unique_ptr<HeldFile> held;
  std::unique_ptr<FileReader> reader;
  std::string target;  // where the rewritten table goes
  std::string work;
  int out = 0;  // handle of the work copy
};

// Field names match as dBase matches them, whatever their letter case.
bool same_name(const std::string& a, const std::string& b) {
  // The casts matter because toupper is undefined for a negative char, which a letter beyond ASCII
  // can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Finds index files in the table's directory that share its stem, whatever the letter case: for
// data/Cust.dbf it lists CUST.NTX and cust.cdx. They are only reported, since pack does not
// rebuild them. A directory that cannot be opened gives an empty list.
std::vector<std::string> index_files(const std::string& table) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  fs::path p(table);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::string stem = upper(p.stem().string());
  std::error_code e;
  // A bare file name has an empty parent path, which cannot be listed, so the current directory
  // stands in.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  for (const auto& entry : fs::directory_iterator(dir, e)) {
    std::string ext = upper(entry.path().extension().string());
    if (upper(entry.path().stem().string()) == stem &&
        (ext == ".NTX" || ext == ".CDX" || ext == ".MDX" || ext == ".IDX")) {
      found.push_back(entry.path().filename().string());
    }
  }
  // Directory order is unspecified; sorting keeps the warnings the same from run to run.
  std::sort(found.begin(), found.end());
  return found;
}

// The new DBV file, made and written through the store's own code: a new
// file's header and root, then each block placed where the store places it.
class NewFile {
 public:
  NewFile(Files& files) : clock_(NewSystemClock()), store_(files, memory_, *clock_) {
    store_.call("V_JOURNAL", {Item::Logical(false)});  // a work file: a crash throws it away
  }
  ~NewFile() { close(); }

  bool open(const std::string& path, std::string* problem) {
    store::Core& core = store::core_of(store_);
    if (store::create_dbv_file(core, path) != 0 ||
        !store::open_area(core, path, kAlias, -1, store::hdr::kShareExclusive, dos::kReadWrite)) {
      *problem = path + ": cannot be made (error " + std::to_string(core.st.last_error) + ")";
      return false;
    }
    // Cleared after the file is made, so that close reports failures from the copying alone.
    core.structure_write_failed = false;
    open_ = true;
    return true;
  }

  // Copies the block at `from` in `old` whole; its new offset, or 0.
  std::uint32_t copy(FileReader& old, std::uint32_t from, std::int32_t length) {
    // The allocator chooses the place and is given the value length, while the loop below moves
    // the whole space, prefix included. A block of 2.5 MiB goes in three steps of 1, 1 and 0.5
    // MiB. A short read or write gives 0, which can stand for failure because offset 0 belongs to
    // the header.
    store::Core& core = store::core_of(store_);
    std::int32_t at = 0;
    if (!store::allocate_block(core, length, &at)) return 0;
    std::uint64_t space = block_space(length);
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(space, kCopyChunk)));
    for (std::uint64_t done = 0; done < space;) {
      auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(space - done, kCopyChunk));
      std::uint32_t put = 0;
      if (old.read(from + done, buffer_.data(), n) != n ||
          core.files.write_at(core.current().handle(), static_cast<std::uint32_t>(at + done), buffer_.data(), n,
                              &put) != dos::kOk ||
          put != n) {
        return 0;
      }
      done += n;
    }
    return static_cast<std::uint32_t>(at);
  }

  // Flushes, closes, and tells whether the structure writes since open succeeded. A second call
  // does nothing and returns true, so the destructor may follow an explicit close. Callers who
  // need the outcome must call it themselves, as the destructor drops it.
  bool close() {
    if (!open_) return true;
    open_ = false;
    store::Core& core = store::core_of(store_);
    store::flush_store(core);
    store::close_area(core, core.st.current_area, true);
    return !core.structure_write_failed;
  }

 private:
  // The store is constructed from the memory and the clock, so these two must stay declared ahead
  // of it; members are built in this order and destroyed in reverse.
  Memory memory_;
  std::unique_ptr<Clock> clock_;
  Store store_;
  bool open_ = false;
  std::vector<std::uint8_t> buffer_;
};

class Packer {
 public:
  // Options and result are held by reference and must outlive the Packer. The result is filled as
  // the work proceeds, so after a failure it holds the figures reached so far.
  Packer(Files& files, const std::string& dbv, const PackOptions& options, PackResult& result)
      : files_(files), dbv_(host::resolve_dos_path(dbv)), options_(options), result_(result) {}

  bool run();
  // Removes the work files that were not put in place.
  void discard_work();

 private:
  // Returns false so that a caller can record the problem and give up in one statement.
  bool fail(std::string problem) {
    result_.problem = std::move(problem);
    return false;
  }
  void progress(const std::string& phase, std::uint64_t done, std::uint64_t total) {
    if (options_.progress) options_.progress(phase, done, total);
  }
  bool open_tables();
  template <typename Visit>
  bool each_pointer(Table& t, Visit&& visit);
  bool survey_dbv();
  bool place_values();
  bool keep_unreferenced();
  bool verify();
  bool verify_table(Table& t, FileReader& fresh);
  bool write_map();
  bool outputs_free();
  bool commit();
  // Counts a pointer that does not validate, and lists it while there is room. Records are
  // numbered from 0 in the loops and from 1 in the report, so index 0 is shown as record 1.
  void invalid(std::size_t ti, std::uint32_t record, const TableField& f, std::string_view six, int code,
               std::string error) {
    ++result_.invalid_count;
    ++result_.tables[ti].dropped;
    if (result_.invalid.size() < kListedProblems) {
      result_.invalid.push_back(PointerProblem{tables_[ti].path, record + 1, f.name, hex(six), code, std::move(error)});
    }
  }

  Files& files_;
  const std::string dbv_;  // its name on disk
  const PackOptions& options_;
  PackResult& result_;
  std::unique_ptr<HeldFile> held_;
  std::unique_ptr<FileReader> old_;
  std::vector<Table> tables_;
  // Keyed by old offset. run seeds it with empty entries, survey_dbv fills in those where a block
  // begins, and placing sets new_offset. An entry still without `block` after the survey is a
  // pointer to no value.
  RefMap refs_;
  std::unique_ptr<NewFile> fresh_;
  std::string work_;
  std::string map_work_;
  // Used by a dry run alone: where the next value would go if values were laid end to end after
  // the header and first root.
  std::uint64_t cursor_ = kNewFileSize;
  // Set once files start going into place; from then on discard_work must leave the work files
  // alone.
  bool committing_ = false;
};

// Reads the layout of each table, settles which fields are pointers, and takes hold of the file.
// It fails rather than guess, since a pointer field left out would lose its values and a text
// field taken by mistake would be overwritten.
bool Packer::open_tables() {
  // Starts with every field the user named and loses each one that some table has as a pointer
  // field. What remains at the end is a name that fits no table, and that is refused.
  std::vector<std::string> unused(options_.pointer_fields.begin(), options_.pointer_fields.end());
  for (const std::string& path : options_.tables) {
    if (std::count(options_.tables.begin(), options_.tables.end(), path) > 1) return fail(path + ": named twice");
    Table t;
    t.path = path;
    t.target = options_.output.empty() ? path : packed_table_path(options_.output, path);
    std::string error;
    std::vector<std::string> wanted = options_.pointer_fields;
    if (options_.tables.size() > 1 && !wanted.empty()) {
      // With several tables a field named applies to those that have it.
      TableLayout all;
      if (!read_table_layout(path, {}, &all, &error)) return fail(error);
      std::vector<std::string> have;
      for (const std::string& w : wanted) {
        if (std::any_of(all.fields.begin(), all.fields.end(),
                        [&](const TableField& f) { return same_name(f.name, w); })) {
          have.push_back(w);
        }
      }
      wanted = have;
      if (wanted.empty()) {
        result_.warnings.push_back(path + ": has none of the fields named; left as it is");
        // Keeping the full layout here leaves its fields filled, so the read further down is
        // skipped. With no field marked as a pointer, the table is carried over unchanged.
        t.layout = all;
        t.layout.undecided.clear();  // the user decided: no field of this table holds pointers
        for (TableField& f : t.layout.fields) f.pointer = false;
      }
    }
    if (t.layout.fields.empty() && !read_table_layout(path, wanted, &t.layout, &error)) {
      result_.refused_fields = t.layout.problem == FieldsProblem::kNamed;
      return fail(error);
    }
    if (!t.layout.undecided.empty()) {
      // Left out, its values would be dropped; taken, its text would be made blank.
      const UndecidedField& f = t.layout.undecided.front();
      return fail(undecided_text(path, f) +
                  ", and the values it designates would be dropped; name the pointer "
                  "fields with --field (--field " +
                  f.name + " takes it, the others alone leave it as text)");
    }
    PackTable report;
    report.path = path;
    report.records = t.layout.records;
    for (const TableField& f : t.layout.fields) {
      if (!f.pointer) continue;
      report.pointer_fields.push_back(f.name);
      unused.erase(
          std::remove_if(unused.begin(), unused.end(), [&](const std::string& u) { return same_name(u, f.name); }),
          unused.end());
    }
    report.index_files = index_files(path);
    for (const std::string& ix : report.index_files) {
      result_.warnings.push_back(path + ": the index " + ix +
                                 " beside it must be rebuilt if it indexes a pointer field");
    }
    t.held = std::make_unique<HeldFile>(files_, path);
    if (!t.held->ok()) return fail(path + ": " + t.held->problem());
    t.reader = std::make_unique<FileReader>(files_, t.held->handle());
    // Worked out in 64 bits because the product can pass 32: 5,000,000 records of 1,000 bytes are
    // 5,000,000,000. Bytes after the last record are allowed, so only a file that is too short is
    // refused.
    if (static_cast<std::uint64_t>(t.layout.header_length) +
            static_cast<std::uint64_t>(t.layout.records) * t.layout.record_length >
        t.reader->size()) {
      return fail(path + ": the table is shorter than its header says");
    }
    result_.tables.push_back(report);
    tables_.push_back(std::move(t));
  }
  if (!unused.empty()) {
    result_.refused_fields = true;
    return fail("no table has a field " + unused.front());
  }
  return true;
}

// Calls visit(record, field, six) for every pointer field of every record.
template <typename Visit>
bool Packer::each_pointer(Table& t, Visit&& visit) {
  // One buffer serves every record, so the view given to visit is good only during that call. The
  // deletion mark is not looked at, and a record marked deleted therefore keeps its values. A
  // visitor that returns false stops the pass and must have recorded the problem itself.
  std::vector<char> record(t.layout.record_length);
  for (std::uint32_t i = 0; i < t.layout.records; ++i) {
    // Offset of the record, to which the field's own offset is added. With a header of 98 bytes
    // and records of 50, record index 2 starts at 198, and a field at 11 in it lies at 209.
    std::uint64_t at = t.layout.header_length + static_cast<std::uint64_t>(i) * t.layout.record_length;
    if (t.reader->read(at, record.data(), t.layout.record_length) != t.layout.record_length) {
      return fail(t.path + ": record " + std::to_string(i + 1) + " cannot be read");
    }
    for (const TableField& f : t.layout.fields) {
      if (f.pointer && !visit(i, at, f, std::string_view(record.data() + f.offset, kPointer))) return false;
    }
    if (i % 4096 == 0) progress("reading " + t.path, i, t.layout.records);
  }
  return true;
}

// Walks the old store once to count its values and to describe the blocks that tables name. It
// must come after run has seeded refs_ and before anything is placed, because it writes entries
// with new_offset 0.
bool Packer::survey_dbv() {
  OldStructure old = read_old_structure(*old_);
  std::set<std::uint32_t> named = old.tree_nodes;
  named.insert(old.listed_free_nodes.begin(), old.listed_free_nodes.end());
  RepairWalk walk(*old_, named);
  Piece piece;
  std::uint64_t step = 0;
  while (walk.next(&piece)) {
    if (++step % 65536 == 0) progress("walking", walk.position(), old_->size());
    // Bytes the walk cannot place might hide a value, so packing stops here instead of dropping
    // them silently.
    if (piece.kind == PieceKind::kUnplaced) {
      return fail(dbv_ + ": " + std::to_string(piece.offset) + ": " + piece.note + "; run dbv repair first");
    }
    if (piece.kind != PieceKind::kBlock) continue;
    ++result_.values_before;
    result_.value_bytes_before += piece.length;
    // Blocks no table names get no entry here; keep_unreferenced adds them later if asked.
    auto it = refs_.find(piece.offset);
    if (it != refs_.end()) it->second = Ref{0, piece.value_length, piece.counter, piece.type, true};
  }
  // The end of the loop alone does not show that the whole store was read, so the reader is asked
  // for an error.
  if (old_->failed()) return fail(dbv_ + ": cannot be read (DOS error " + std::to_string(old_->error()) + ")");
  return true;
}

// Goes through the pointers in table, record and field order, and copies a value when the first
// pointer to it turns up. If two records name old offset 9000, the first has it copied, say to
// 2000, and the second only gets the pointer to 2000. The new store thus holds values in the order
// the tables use them.
bool Packer::place_values() {
  std::vector<std::uint8_t> blank(kPointer, ' ');
  for (std::size_t ti = 0; ti < tables_.size(); ++ti) {
    Table& t = tables_[ti];
    bool ok = each_pointer(t, [&](std::uint32_t i, std::uint64_t at, const TableField& f, std::string_view six) {
      store::ValuePointer p;
      int code = store::parse_pointer(six, &p);
      if (code == 0 && p.state == store::kPointerBlank) return true;
      ++result_.tables[ti].pointers;
      std::string error;
      Ref* ref = nullptr;
      if (code == 0) {
        ref = &refs_[p.offset];
        // The walk decides whether a value is there: a block must begin at the offset and have the
        // pointer's counter. check_pointer is asked only when that fails, to find the error to
        // report.
        if (!ref->block || ref->counter != p.counter) {
          PointerCheck c = check_pointer(*old_, six);
          code = c.code;
          error =
              code != 0 ? store_error_text(code) : "no value block of the file begins at " + std::to_string(p.offset);
          // Marks a pointer that passes the check although the walk does not confirm it. It is
          // treated as invalid, and reported with code 0 and the text above.
          if (code == 0) code = -1;
        }
      } else {
        error = store_error_text(code);
      }
      std::string fresh_six;
      if (code != 0) {
        invalid(ti, i, f, six, code < 0 ? 0 : code, error);
        fresh_six = kBlank;
      } else {
        if (ref->new_offset == 0) {
          ++result_.values_kept;
          if (options_.dry_run) {
            // Advances by the whole block, so the next value's predicted offset follows directly.
            ref->new_offset = static_cast<std::uint32_t>(cursor_);
            cursor_ += block_space(ref->length);
          } else {
            ref->new_offset = fresh_->copy(*old_, p.offset, ref->length);
            if (ref->new_offset == 0)
              return fail(work_ + ": the value from " + std::to_string(p.offset) + " could not be written");
          }
        }
        fresh_six = pointer_text(ref->new_offset, ref->counter);
      }
      // A dry run has no work copy open, so it must leave before the write.
      if (options_.dry_run) return true;
      std::uint32_t put = 0;
      if (files_.write_at(t.out, static_cast<std::uint32_t>(at + f.offset), fresh_six.data(), kPointer, &put) !=
              dos::kOk ||
          put != kPointer) {
        return fail(t.work + ": cannot be written");
      }
      return true;
    });
    if (!ok) return false;
  }
  // Tested only after every table has been read, so that the message gives the full count. The
  // blanks already written are in work copies, which are discarded on this failure.
  if (result_.invalid_count != 0 && !options_.force) {
    return fail(std::to_string(result_.invalid_count) + " pointer fields do not validate; --force makes them blank");
  }
  return true;
}

// Copies the blocks that no valid pointer claimed, and so must run after place_values; a
// new_offset other than 0 marks those already copied. The entries it adds to refs_ bring these
// blocks into the map and the byte totals too.
bool Packer::keep_unreferenced() {
  RepairWalk walk(*old_, kNoNodes);
  Piece piece;
  while (walk.next(&piece)) {
    if (piece.kind != PieceKind::kBlock) continue;
    Ref& ref = refs_[piece.offset];
    if (ref.new_offset != 0) continue;
    ref = Ref{0, piece.value_length, piece.counter, piece.type, true};
    if (options_.dry_run) {
      ref.new_offset = static_cast<std::uint32_t>(cursor_);
      cursor_ += block_space(ref.length);
    } else {
      ref.new_offset = fresh_->copy(*old_, piece.offset, piece.value_length);
      if (ref.new_offset == 0)
        return fail(work_ + ": the value from " + std::to_string(piece.offset) + " could not be written");
    }
    ++result_.unreferenced_kept;
    ++result_.values_kept;
  }
  return true;
}

// Writes a row for each block of the old store, in walk order. A dropped value keeps its row with
// the two new columns empty, so the row for old offset 9000, type 3 and length 120 ends in
// 9000,,3,120.
bool Packer::write_map() {
  std::ofstream out(map_work_, std::ios::binary | std::ios::trunc);
  out << "old_pointer,new_pointer,old_offset,new_offset,type,length\n";
  RepairWalk walk(*old_, kNoNodes);
  Piece piece;
  while (walk.next(&piece)) {
    if (piece.kind != PieceKind::kBlock) continue;
    auto it = refs_.find(piece.offset);
    bool kept = it != refs_.end() && it->second.new_offset != 0;
    out << hex(pointer_text(piece.offset, piece.counter)) << ","
        << (kept ? hex(pointer_text(it->second.new_offset, piece.counter)) : "") << "," << piece.offset << ","
        << (kept ? std::to_string(it->second.new_offset) : "") << "," << static_cast<int>(piece.type) << ","
        << piece.value_length << "\n";
  }
  // Closing flushes the buffer, so a failure to write the last rows shows only after it.
  out.close();
  if (!out) return fail(options_.map_path + ": cannot be written");
  return true;
}

// Each record of the copy equals the original's outside its pointer fields,
// and each pointer of the copy designates in the new file a block with the
// very bytes its old pointer designated in the old one.
bool Packer::verify_table(Table& t, FileReader& fresh) {
  // Opens the copy afresh, which needs the writing handle closed first, since that one denies all
  // other access.
  HeldFile copy(files_, t.work);
  if (!copy.ok()) return fail(t.work + ": " + copy.problem());
  FileReader now(files_, copy.handle());
  if (now.size() != t.reader->size()) return fail(t.work + ": the copy differs in size");
  std::vector<std::uint8_t> a(kCopyChunk), b(kCopyChunk), old_block, new_block;
  const std::uint64_t first = t.layout.header_length;
  const std::uint64_t end = first + static_cast<std::uint64_t>(t.layout.records) * t.layout.record_length;
  for (std::uint64_t at = 0; at < now.size();) {
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kCopyChunk, now.size() - at));
    t.reader->read(at, a.data(), n);
    now.read(at, b.data(), n);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint64_t o = at + k;
      if (a[k] == b[k]) continue;
      bool in_pointer = false;
      if (o >= first && o < end) {
        // Finds the place within a record. With the first record at 98 and records of 50 bytes, a
        // difference at 211 is byte 13 of its record, which a pointer field starting at 11 may
        // have changed. Differences in the header or after the last record are never allowed.
        std::uint64_t in_record = (o - first) % t.layout.record_length;
        for (const TableField& f : t.layout.fields)
          in_pointer = in_pointer || (f.pointer && in_record >= f.offset && in_record < f.offset + kPointer);
      }
      if (!in_pointer) return fail(t.work + ": the copy differs from the table at " + std::to_string(o));
    }
    at += n;
  }
  // Reads the whole block a pointer names, first the prefix for its length and then all of it. A
  // blank or unreadable pointer leaves `out` empty, which the caller treats as a mismatch.
  auto block = [](FileReader& r, std::string_view six, std::vector<std::uint8_t>& out) {
    store::ValuePointer p;
    out.clear();
    if (store::parse_pointer(six, &p) != 0 || p.state == store::kPointerBlank) return;
    out.resize(format::block::kPrefixSize);
    r.read(p.offset, out.data(), format::block::kPrefixSize);
    std::int32_t length = format::load_i32(out.data() + format::block::kLength);
    // A negative length is taken as 0, so that the size stays meaningful for a damaged prefix.
    out.resize(static_cast<std::size_t>(block_space(std::max(length, 0))));
    r.read(p.offset, out.data(), static_cast<std::uint32_t>(out.size()));
  };
  for (std::uint32_t i = 0; i < t.layout.records; ++i) {
    std::uint64_t at = first + static_cast<std::uint64_t>(i) * t.layout.record_length;
    for (const TableField& f : t.layout.fields) {
      if (!f.pointer) continue;
      char was[kPointer], is[kPointer];
      t.reader->read(at + f.offset, was, kPointer);
      now.read(at + f.offset, is, kPointer);
      std::string_view now_six(is, kPointer);
      if (now_six == kBlank) continue;  // blank before, or dropped and counted
      block(*old_, std::string_view(was, kPointer), old_block);
      block(fresh, now_six, new_block);
      PointerCheck c = check_pointer(fresh, now_six);
      // The blocks are compared with their prefixes. The test for an empty old block is needed
      // because two empty ones would compare equal.
      if (c.code != 0 || old_block.empty() || old_block != new_block) {
        return fail(t.work + ": record " + std::to_string(i + 1) + " field " + f.name +
                    " does not designate its old value");
      }
    }
  }
  return true;
}

// Checks the finished store by itself, then against the tables. The number of blocks must equal
// values_kept, which counts a value once however many pointers share it. The check also supplies
// the final size for the result.
bool Packer::verify() {
  Report report;
  std::string problem;
  if (!check_file(files_, work_, &report, &result_.bytes_after, &problem,
                  [&](std::uint64_t done, std::uint64_t total) { progress("checking", done, total); })) {
    return fail(problem);
  }
  if (!report.sound()) {
    return fail(work_ + ": the new file is not sound: " + std::to_string(report.findings.front().offset) + ": " +
                report.findings.front().sentence);
  }
  if (report.value_blocks != result_.values_kept) return fail(work_ + ": the new file holds another number of values");
  HeldFile held(files_, work_);
  if (!held.ok()) return fail(work_ + ": " + held.problem());
  FileReader fresh(files_, held.handle());
  for (Table& t : tables_) {
    if (!verify_table(t, fresh)) return false;
  }
  return true;
}

// Cleans up after a failure, and also runs after a dry run, where there are no work files. The new
// store is released first so that its file is closed before removal. Once committing has begun the
// work files may be the only packed copies of what is not yet in place, so they stay and the
// message says so.
void Packer::discard_work() {
  fresh_.reset();
  if (committing_) {
    result_.problem += options_.output.empty()
                           ? "; the files renamed so far have their originals as .bak, the rest wait as .pack.work"
                           : "; the files written so far are in place, the rest wait as .pack.work";
    return;
  }
  for (Table& t : tables_) {
    if (t.out != 0) (void)files_.close(t.out);  // discarded next
    t.out = 0;
    if (!t.work.empty()) discard(t.work);
  }
  if (!work_.empty()) discard(work_);
  if (!map_work_.empty()) discard(map_work_);
}

// Every original is kept before the first is replaced; with an output no
// original is touched.
bool Packer::commit() {
  // Tables go first, each with its memo files, then the store and then the map. In `written` the
  // store is nevertheless listed first.
  if (!options_.output.empty()) {
    committing_ = true;
    for (Table& t : tables_) {
      if (!put_in_place(files_, t.work, t.target, &result_.problem)) return false;
      result_.written.push_back(t.target);
      std::vector<MemoCopy> memos = memo_copies(t.path, t.target);
      if (!copy_memo_files(files_, memos, &result_.problem)) return false;
      for (const MemoCopy& m : memos) result_.written.push_back(m.to);
    }
    if (!put_in_place(files_, work_, options_.output, &result_.problem)) return false;
    result_.written.insert(result_.written.begin(), options_.output);
    if (!map_work_.empty() && !put_in_place(files_, map_work_, options_.map_path, &result_.problem)) return false;
    return true;
  }
  std::string kept;
  for (Table& t : tables_) {
    if (!keep_backup(t.path, &kept, &result_.problem, options_.map_path)) return false;
    result_.backups.push_back(kept);
  }
  // A failure up to here still has the work files discarded, as committing_ is not yet set.
  if (!keep_backup(dbv_, &kept, &result_.problem, options_.map_path)) return false;
  result_.backups.push_back(kept);
  // Past this point a failure leaves the work files for the user to finish by hand.
  committing_ = true;
  for (Table& t : tables_) {
    if (!put_in_place(files_, t.work, t.path, &result_.problem)) return false;
  }
  if (!put_in_place(files_, work_, dbv_, &result_.problem)) return false;
  if (!map_work_.empty() && !put_in_place(files_, map_work_, options_.map_path, &result_.problem)) return false;
  return true;
}

// Packing into new files writes over none.
bool Packer::outputs_free() {
  if (options_.output.empty()) return true;
  std::vector<std::string> outputs{options_.output};
  for (const Table& t : tables_) {
    outputs.push_back(t.target);
    for (const MemoCopy& m : memo_copies(t.path, t.target)) outputs.push_back(m.to);
  }
  for (const std::string& o : outputs) {
    std::error_code e;
    // exists follows links and reports a dangling one as absent, so links are tested for
    // separately.
    if (std::filesystem::exists(o, e) || std::filesystem::is_symlink(o, e)) {
      return fail(o + ": exists; pack --output writes new files only");
    }
  }
  return true;
}

// Runs the phases in the order they depend on. The journal is applied before the store is held and
// measured, so that sizes and offsets come from its settled state.
bool Packer::run() {
  if (!apply_live_journal(files_, dbv_, &result_.problem)) {
    result_.problem = dbv_ + ": " + result_.problem;
    return false;
  }
  held_ = std::make_unique<HeldFile>(files_, dbv_);
  if (!held_->ok()) return fail(dbv_ + ": " + held_->problem());
  old_ = std::make_unique<FileReader>(files_, held_->handle());
  result_.bytes_before = old_->size();
  if (!open_tables() || !outputs_free()) return false;
  // Every offset a table names, before the walk says which are value blocks.
  for (std::size_t ti = 0; ti < tables_.size(); ++ti) {
    bool ok = each_pointer(tables_[ti], [&](std::uint32_t, std::uint64_t, const TableField&, std::string_view six) {
      store::ValuePointer p;
      // Pointers that cannot be parsed are passed over here; place_values meets them again and
      // reports them. A repeated offset leaves the first entry as it is.
      if (store::parse_pointer(six, &p) == 0 && p.state != store::kPointerBlank) refs_.emplace(p.offset, Ref{});
      return true;
    });
    if (!ok) return false;
  }
  if (!survey_dbv()) return false;
  if (!options_.dry_run) {
    work_ = work_path(options_.output.empty() ? dbv_ : options_.output, "pack");
    fresh_ = std::make_unique<NewFile>(files_);
    if (!fresh_->open(work_, &result_.problem)) return false;
    for (Table& t : tables_) {
      t.work = work_path(t.target, "pack");
      if (!copy_to_new_file(files_, t.held->handle(), t.work, &result_.problem)) return false;
      if (int e = files_.open(t.work, dos::kReadWrite | dos::kDenyAll, &t.out))
        return fail(t.work + ": " + open_problem(e, t.work));
    }
  }
  if (!place_values()) return false;
  if (options_.keep_unreferenced && !keep_unreferenced()) return false;
  result_.values_dropped = result_.values_before - (result_.values_kept);
  std::uint64_t kept_bytes = 0;
  // Sums whole blocks, to match value_bytes_before: with 10,000 bytes of blocks before and 7,600
  // kept, 2,400 are reported as dropped.
  for (const auto& [offset, ref] : refs_) kept_bytes += ref.new_offset != 0 ? block_space(ref.length) : 0;
  result_.bytes_dropped = result_.value_bytes_before - kept_bytes;
  if (options_.dry_run) {
    result_.bytes_after = cursor_;
    return true;
  }
  for (Table& t : tables_) {
    bool ok = files_.commit(t.out) == dos::kOk;
    // The close is attempted even if the commit failed, and the handle is then zeroed so that
    // discard_work does not close it again.
    ok = files_.close(t.out) == dos::kOk && ok;
    t.out = 0;
    if (!ok) return fail(t.work + ": cannot be written");
  }
  // Must precede verification, which opens the new store by name and needs everything flushed.
  if (!fresh_->close()) return fail(work_ + ": cannot be written");
  fresh_.reset();
  if (!options_.map_path.empty()) {
    map_work_ = work_path(options_.map_path, "pack");
    if (!write_map()) return false;
  }
  if (!verify()) return false;
  return commit();
}

}  // namespace

std::string packed_table_path(const std::string& output, const std::string& table) {
  std::filesystem::path beside = std::filesystem::path(output).parent_path();
  return (beside / std::filesystem::path(table).filename()).string();
}

// `packed` means that files were really replaced or written, so a dry run leaves it false even
// when it succeeds and its figures are filled in.
PackResult pack_dbv(Files& files, const std::string& dbv_path, const PackOptions& options) {
  PackResult result;
  Packer packer(files, dbv_path, options, result);
  result.packed = packer.run() && !options.dry_run;
  if (!result.packed) packer.discard_work();
  return result;
}

}  // namespace dbv::tools
