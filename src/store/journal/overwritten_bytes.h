// What an operation's runs overwrite in its file, read before anything is
// written: the undo puts it back, the record fingerprints it piece by piece,
// and the bytes read between runs close enough to be written as one are
// written back from it without reading them twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "store/journal/journal_record.h"

namespace dbv::journal {

class OverwrittenBytes {
 public:
  // Runs closer than `joined_gap` are read as one, the bytes between them too.
  explicit OverwrittenBytes(std::uint32_t joined_gap) : joined_gap_(joined_gap) {}

  // Reads what `runs` overwrite of the file open at `handle`, which holds
  // `size` bytes; false when that cannot be read whole (the bytes between
  // runs excepted).
  bool save(Files& files, int handle, const Extents& runs, std::uint32_t size);
  // Copies [offset, offset + count) of the file as save read it; false when
  // it did not read all of it.
  bool copy(std::uint32_t offset, std::uint32_t count, std::uint8_t* out) const;
  // The fingerprints of what save read, piece by piece, into `pieces`,
  // leaving out what `previous` (the runs of the chain's record before) covers.
  void fingerprint(std::span<const Span> previous, std::vector<std::uint64_t>* pieces) const;
  // What save read, as runs to put back.
  Extents runs() const;
  // Gives back a buffer that one large operation grew.
  void shrink();

 private:
  struct SavedRun {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::size_t at = 0;  // in saved_
  };
  // A stretch of the file read in one, the bytes between its runs too.
  struct SavedSpan {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    std::size_t at = 0;  // in saved_
    bool whole = true;   // false: only its runs' bytes could be read
  };

  std::uint32_t joined_gap_;
  std::string saved_;  // grown only, so that saving fills no bytes it then overwrites
  std::vector<SavedRun> runs_;
  std::vector<SavedSpan> spans_;
};

}  // namespace dbv::journal
