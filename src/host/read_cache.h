// The bytes of a file that one handle has read or written, for a handle that
// keeps every other writer out (see posix_files.h): reads of a file that fits
// in the cache cost no system call once its pages have been read, and small
// reads near one another, such as a block's prefix and then its bytes, cost
// one instead of several.
//
// The cache keeps, for each unit of kUnit bytes at a multiple of kUnit, one
// run of its bytes. Reads fill whole pages of kPage bytes (as far as the file
// went) while there is room; once full, a cache made with more runs than
// pages keeps only the bytes that reads asked for and small writes wrote. The
// handle's own writes go through the cache (write-through: the file is always
// written at once), so the cached bytes are the file's bytes as long as
// nobody else writes it.
//
// Memory is taken as runs are filled, so a small file costs only its own
// pages; at most `max_pages` pages' worth of bytes are held, in at most
// `max_runs` runs. A file larger than that keeps what costs least to keep:
// every miss costs one read whatever its size, so each run is weighed by the
// smallest read that asked for it (a small read and the one that follows it
// counting as one: a block's prefix, then its bytes) or write that wrote it,
// and when room is needed the heaviest of the next few runs the hand passes
// goes, with the runs of the same read beside it (a run read since the hand
// last passed is passed over once, so that what is read again and again, such
// as the tree's nodes, stays whatever its size). Once full, a read is let in
// only over runs at least as heavy as itself, or when it was turned away a
// moment ago (read again soon, it is worth keeping whatever its size); a unit
// that keeps a run apart from the bytes let in keeps both, joined by the bytes
// the fill brought between them. A file of small values then keeps most of its
// values rather than a quarter of its pages. A read, fill or write costs time
// in proportion to the units it touches, never to the runs held.
//
// The slots and the index are sized for `max_runs` when the cache first
// fills, so that no later read pays for their growth.
//
// Where memory cannot be had a fill or a write keeps nothing (the cache is
// emptied, since the file holds the bytes all the same): no call throws but
// scratch(), and none leaves bytes older than the file's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dbv::host {

class ReadCache {
 public:
  static constexpr std::uint32_t kPage = 4096;
  // Small enough that two small values a page holds seldom share one.
  static constexpr std::uint32_t kUnit = 512;
  static constexpr std::uint32_t kUnitsPerPage = kPage / kUnit;
  // 24 MiB: a file of mixed values up to about 2.5 times that keeps most of them.
  static constexpr std::uint32_t kMaxPages = 6144;
  // Runs are counted apart from their bytes, since a run of a few bytes costs
  // its slot and its index entry all the same.
  static constexpr std::uint32_t kMaxRuns = 2 * kUnitsPerPage * kMaxPages;
  // Larger reads go to the file directly and leave the cache as it is.
  static constexpr std::uint32_t kLargestRead = 4 * kPage;
  // Reads up to this size may be the start of a longer one: a block's prefix.
  static constexpr std::uint32_t kSmallRead = 16;
  // The weight of bytes no read or write asked for, such as the rest of a page.
  static constexpr std::uint32_t kUnweighed = 65535;

  ReadCache() : ReadCache(kMaxPages, kMaxRuns) {}
  // Whole pages only. REQUIRES: max_pages >= 1.
  explicit ReadCache(std::uint32_t max_pages)
      : max_bytes_(std::uint64_t{max_pages} * kPage), max_runs_(max_pages * kUnitsPerPage), partial_(false) {}
  // REQUIRES: max_pages >= 1, max_runs > max_pages * kUnitsPerPage.
  ReadCache(std::uint32_t max_pages, std::uint32_t max_runs)
      : max_bytes_(std::uint64_t{max_pages} * kPage), max_runs_(max_runs), partial_(true) {}

  // Copies [offset, offset + count) when every byte of it is cached, or lies
  // in the pages one of the last fills from scratch() since the last write brought.
  bool read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count);
  // Takes `got` bytes read from the file at the page boundary `start`, for a
  // read of [offset, offset + count): whole pages while there is room, else
  // that read's bytes. Bytes filled from scratch() stay there for the reads
  // that follow (a block's bytes after its prefix) until the next write.
  void fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got, std::uint32_t offset,
            std::uint32_t count);
  void fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got) { fill(start, bytes, got, start, got); }
  // Brings the cached runs up to date with a write that went out whole; with
  // `keep`, the written bytes are kept as well (what was just stored is the
  // likeliest to be read next), weighed by `request`, the size of the whole
  // write they are part of (0: `count`).
  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool keep = false,
             std::uint32_t request = 0);
  // Drops every run and gives back their memory.
  void clear() noexcept;

  // Pages' worth of bytes held.
  std::uint32_t pages_held() const { return static_cast<std::uint32_t>((bytes_ + kPage - 1) / kPage); }
  std::uint64_t bytes_held() const { return bytes_; }

  // A buffer of `n` bytes for reading whole pages.
  std::uint8_t* scratch(std::uint32_t n);

 private:
  struct Slot {
    std::uint32_t unit = 0;                 // the unit's index in the file
    std::uint16_t lo = 0;                   // the run: bytes [lo, hi) of the unit
    std::uint16_t hi = 0;                   // 0 while the slot is free (a run is never empty)
    bool referenced = false;                // read since the hand last passed
    std::uint16_t weight = 0;               // the smallest read or write of it, at most kUnweighed
    std::uint32_t call = 0;                 // the call that last took bytes in: it never pushes them out again
    std::unique_ptr<std::uint8_t[]> bytes;  // the run's hi - lo bytes
  };
  // Which slot holds a unit: open addressing with linear probing, at most
  // half full, so that a lookup costs no allocation and about one probe.
  struct Entry {
    std::uint32_t key = 0;  // the unit's index + 1; 0: empty
    std::uint32_t slot = 0;
  };
  // Inline: a read the cache answers costs little more than this and its copy.
  Slot* find(std::uint32_t unit) {
    if (held_ == 0) return nullptr;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = home(unit);; i = (i + 1) & mask) {
      if (table_[i].key == unit + 1) return &slots_[table_[i].slot];
      if (table_[i].key == 0) return nullptr;
    }
  }
  // Fibonacci hashing: the high bits of the product, so that pages at a
  // power-of-two stride still spread over the table.
  std::size_t home(std::uint32_t unit) const { return (unit * 0x9E3779B9u) >> shift_; }
  void bind(std::uint32_t unit, std::uint32_t slot);
  void rehash(std::size_t entries);
  // fill and write, which may throw std::bad_alloc.
  void take(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got, std::uint32_t offset,
            std::uint32_t count);
  void follow(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool keep_bytes,
              std::uint32_t request);
  void unbind(std::uint32_t unit);
  bool read_kept(std::uint32_t offset, std::uint8_t* out, std::uint32_t count);
  // Keeps [offset, offset + count) (bytes at `bytes`) of the given weight, as
  // far as room allows; bytes `written` count as not read yet.
  // With `around`, the fill that holds them and the bytes about them.
  struct Span;
  void keep(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool written, std::uint32_t weight,
            const Span* around = nullptr);
  // Keeps bytes [lo, hi) of `unit`, joined to its run when they touch it and
  // in its place otherwise; false when they were not taken in.
  bool keep_run(std::uint32_t unit, std::uint32_t lo, std::uint32_t hi, const std::uint8_t* bytes, bool written,
                std::uint32_t weight);
  // Makes room for `n` more bytes (and a slot, with `slot`), sparing `pinned`.
  // With `admit` (the weight of bytes a read asks to keep), no run lighter
  // than that goes for them: false instead.
  bool make_room(std::uint64_t n, std::uint32_t slots, const Slot* pinned, std::uint32_t admit = 0);
  // Makes room for a read's [offset, offset + count) of the given weight in a
  // full cache; false when every run it would push out costs less to keep,
  // unless, with `again`, the same read was turned away a moment ago (what is
  // read again and again gets in whatever its size).
  bool admit(std::uint32_t offset, std::uint32_t count, std::uint32_t weight, bool again);
  // Sizes the slots and the index for the most runs the cache holds, so that
  // no later read pays for their growth. It moves the slots: no Slot* may be
  // held across it.
  void presize();
  // The weight of a read, and where it leaves the chain of a small read and its follow-up.
  // Inline: every read, hit or miss, starts here.
  std::uint32_t weigh_read(std::uint32_t offset, std::uint32_t count) {
    const bool follows = offset == chain_end_;
    const std::uint64_t from = follows ? chain_start_ : offset;
    read_from_ = static_cast<std::uint32_t>(from);
    read_starts_ = count <= kSmallRead && !follows;
    chain_start_ = from;
    chain_end_ = read_starts_ ? std::uint64_t{offset} + count : UINT64_MAX;
    read_weight_ =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{offset} + count - from, kUnweighed));
    return read_weight_;
  }
  void lighten(std::uint32_t offset, std::uint32_t count, std::uint32_t weight);
  bool room_for(std::uint64_t n, std::uint32_t runs) const;
  void drop(Slot& slot);
  // Drops `victim` and the runs of the same read around it.
  void drop_joined(Slot& victim, const Slot* pinned);

  std::uint64_t max_bytes_;
  std::uint32_t max_runs_;
  bool partial_;  // once full, reads keep only the bytes they asked for
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;  // slots emptied
  std::uint32_t hand_ = 0;
  std::vector<Entry> table_;  // a power of two in size, or empty
  int shift_ = 0;             // 32 - log2 of the table's size
  std::uint32_t held_ = 0;
  std::uint64_t bytes_ = 0;
  bool presized_ = false;
  // The reads turned away lately, by a hash of where they start (its value + 1).
  static constexpr std::uint32_t kTurnedAway = 1024;
  std::vector<std::uint32_t> turned_away_;
  // The last few fills from scratch() since the last write, whole: what an
  // operation reads around a block it read a moment ago (its neighbours'
  // tags, the bytes it is about to overwrite) comes from them even once the
  // cache keeps only runs.
  struct Span {
    std::vector<std::uint8_t> bytes;
    std::uint32_t start = 0;
    std::uint32_t got = 0;  // 0: none
  };
  static constexpr int kSpans = 4;
  std::array<Span, kSpans> spans_;
  // The newest of them that holds [offset, offset + count), or null.
  const Span* span_with(std::uint32_t offset, std::uint32_t count) const;
  int newest_ = 0;
  std::uint32_t call_ = 0;         // counts fills, reads and writes
  std::uint64_t chain_start_ = 0;  // the small read a follow-up would continue
  std::uint64_t chain_end_ = UINT64_MAX;
  std::uint32_t read_from_ = 0;  // the last read, with the small one it follows
  std::uint32_t read_weight_ = 0;
  bool read_starts_ = false;  // the last read is small and may start a longer one
};

}  // namespace dbv::host
