// The writes of the operation in progress, held in memory over its file
// until the operation ends: reads see them, the file's size and position are
// the ones they leave, and the file itself is not touched.
#pragma once

#include <cstdint>
#include <string>

#include "dbv/files.h"
#include "store/journal/journal_record.h"

namespace dbv::journal {

class HeldWrites {
 public:
  // Holds from here on over a file of `base_size` bytes, at `position`; what
  // was held before is dropped.
  void start(std::uint32_t base_size, std::uint32_t position);
  // The file's size when holding started.
  std::uint32_t base_size() const { return base_size_; }
  std::uint32_t position() const { return position_; }
  // The file's size as the held writes leave it.
  std::uint32_t size() const;

  // Reads as the file will stand once the held writes are in it: the file's
  // own bytes through `files`, a gap written past reads as zeros.
  int read_at(Files& files, int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
  int write_at(std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done);
  int write2_at(std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b, std::uint32_t b_count,
                std::uint32_t* done);
  int seek(std::int64_t offset, int origin, std::uint32_t* position);

  // Hands the held runs over, as the operation ends; recycle gives them back.
  Extents take();
  // Keeps the storage of an ended operation's runs for the next one.
  void recycle(Extents& runs) noexcept { spare_.keep_all(runs); }
  void drop() noexcept { spare_.keep_all(held_); }

 private:
  std::uint32_t base_size_ = 0;
  std::uint32_t position_ = 0;
  Extents held_;
  SpareRuns spare_;     // the storage of earlier operations' runs
  std::string joined_;  // the two parts of a write held as one run, its storage kept
};

}  // namespace dbv::journal
