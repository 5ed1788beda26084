// Writes runs to a file, those closer than a gap as one write with the
// file's own bytes between them: a write costs the system about as much as
// reading and writing a few kilobytes more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "store/journal/journal_record.h"
#include "store/journal/overwritten_bytes.h"

namespace dbv::journal {

class JoinedWrites {
 public:
  explicit JoinedWrites(std::uint32_t joined_gap) : joined_gap_(joined_gap) {}

  // Writes `runs` to the file open at `handle`; with `saved`, the bytes
  // between joined runs come from what it read of the file. It allocates
  // only before its first write, which began() then tells. False when a
  // write failed or stopped short.
  bool apply(Files& files, int handle, const Extents& runs, const OverwrittenBytes* saved = nullptr);
  // Whether the last apply began to write: before, nothing reached the file.
  bool began() const { return began_; }
  // Gives back a buffer that one large operation grew.
  void shrink();

 private:
  // A run as it is given, or runs joined with the file's bytes between them
  // at spliced_at in spliced_ (grown only).
  struct Write {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    const char* bytes = nullptr;
    std::size_t spliced_at = SIZE_MAX;  // SIZE_MAX: `bytes`
  };

  std::uint32_t joined_gap_;
  std::vector<Write> writes_;
  bool began_ = false;
  std::string spliced_;
};

}  // namespace dbv::journal
