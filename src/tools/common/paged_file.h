// A DBV file read a page at a time for the tools, as one snapshot: the file
// is opened read-only and shared, and the lock every writer takes around an
// operation is held for as long as the pages are read (a small file is read
// whole under it at once). A live journal's
// writes are laid over the pages as they are read (the files are untouched),
// so that the tools see the file as the store will once it applies them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "store/journal/journal_record.h"
#include "tools/common/byte_source.h"
#include "tools/common/file_image.h"
#include "tools/common/journal_overlay.h"

namespace dbv::tools {

class PagedFile final : public ByteSource {
 public:
  PagedFile(const PagedFile&) = delete;
  PagedFile& operator=(const PagedFile&) = delete;
  ~PagedFile() override;  // lets the lock go and closes the file

  std::uint64_t size() const override { return size_; }
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override;

  // The DOS error of the first page that could not be read (its bytes read as
  // zero); 0 when every page read.
  int read_error() const { return read_error_; }

  // Pages kept in memory at most, and their size: the resident bytes the
  // walk needs, whatever the file's size.
  static constexpr std::uint32_t kPageSize = 1u << 20;
  static constexpr std::size_t kPages = 8;
  // A file up to this size is read whole at once and the lock let go at once,
  // so that writers wait no longer than for that read; a larger one keeps the
  // lock until the PagedFile goes.
  static constexpr std::uint64_t kReadWhole = 32u << 20;

 private:
  friend struct OpenedFile open_paged_file(Files& files, const std::string& path, bool apply_journal);
  struct Page {
    std::uint64_t start = UINT64_MAX;
    std::uint64_t used = 0;  // clock of the last use, for eviction
    std::vector<std::uint8_t> bytes;
  };
  PagedFile(Files& files, int handle, bool locked) : files_(files), handle_(handle), locked_(locked) {}
  const Page& page(std::uint64_t start);

  Files& files_;
  int handle_;
  bool locked_;
  std::uint64_t file_size_ = 0;  // what the file holds; size_ adds what the journal appends
  std::uint64_t size_ = 0;
  journal::Extents overlay_;
  std::vector<Page> pages_;
  std::uint64_t clock_ = 0;
  const Page* last_ = nullptr;
  std::vector<std::uint8_t> scratch_;
  int read_error_ = 0;
};

struct OpenedFile {
  ImageStatus status = ImageStatus::kOk;
  std::string problem;     // a sentence for the user when status is not kOk
  bool lock_busy = false;  // read without the lock: another program held it all the while
  // The journal beside the file holds writes the file does not: their runs
  // and bytes (0 when none is live). Looked at under the lock, since a writer
  // sets the journal up and takes it down inside its operation.
  std::size_t journal_runs = 0;
  std::uint64_t journal_bytes = 0;
  JournalNote journal;                // its commit, whether it belongs to the file, what was kept aside
  std::unique_ptr<PagedFile> source;  // set when status is kOk
};

// With `apply_journal`, the pages show the journal's writes (the default for
// every tool that reads); without it, the file's own bytes.
OpenedFile open_paged_file(Files& files, const std::string& path, bool apply_journal = true);

}  // namespace dbv::tools
