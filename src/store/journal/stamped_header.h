// The first bytes of a file as its journal's records stamp them: kept from
// one operation to the next, so that an operation's stamp costs no read of
// the file but after something outside the chain may have written it.
#pragma once

#include <array>
#include <cstdint>

#include "dbv/files.h"
#include "store/journal/journal_record.h"
#include "store/journal/record_layout.h"

namespace dbv::journal {

class StampedHeader {
 public:
  // The file's first bytes are read again at the next stamp: another
  // process, a write around the journal, a failed operation may have changed them.
  void forget() { known_ = false; }
  // Fills the sizes and header fingerprints of the stamp of an operation that
  // writes `runs` into the file open at `handle`, `size_before` bytes long
  // before it, `size_after` after; the header then stands as the operation
  // leaves it (a copy taken before puts it back should the operation fail).
  // False when the file's first bytes could not be read.
  bool stamp(Files& files, int handle, const Extents& runs, std::uint32_t size_before, std::uint32_t size_after,
             Stamp* stamp);

 private:
  bool known_ = false;  // bytes_ holds the file's first bytes
  std::array<std::uint8_t, kStampedHeader> bytes_{};
  std::uint64_t sum_ = 0;  // the fingerprint of bytes_, while known_
};

}  // namespace dbv::journal
