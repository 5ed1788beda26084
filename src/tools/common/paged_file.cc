/*
 * Opens a file read-only and hands out spans of its bytes through a cache of pages, with the
 * journal's pending writes laid over them when asked. open_paged_file takes the header lock, then
 * the size, then the journal. A small file is loaded whole and the lock let go; for a larger one a
 * lock that was taken is held until the PagedFile is destroyed, since its pages are read as they
 * are needed. bytes() gets its data from page(), which keeps the first read error while it goes on
 * serving zeros.
 */
#include "tools/common/paged_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "format/header.h"
#include "store/state/errors.h"
#include "tools/common/error_text.h"
#include "tools/common/journal_overlay.h"

namespace dbv::tools {

namespace {

constexpr std::uint32_t kHeaderRegion = format::hdr::kLockRegion;
// 250 tries with 20 ms after each make about five seconds of waiting before the lock is given up.
constexpr int kLockTries = 250;
constexpr auto kLockPause = std::chrono::milliseconds(20);

std::string dos_problem(int error) {
  switch (error) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "no such file";
    case dos::kAccessDenied: return "permission denied";
    case dos::kSharingViolation: return "the file is open exclusively in another program";
    default: return "cannot be read (DOS error " + std::to_string(error) + ")";
  }
}

// Opening a directory may succeed, and then any read of it fails.
std::string path_problem(const std::string& path, int error) {
  // The form with an error code does not throw, so a path that cannot be examined falls back to
  // the text for the DOS error.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? "is a directory" : dos_problem(error);
}

// The lock's DOS error: 0 when taken; kLockViolation when another program
// held it all the while. A file system without locks gives another error.
int take_lock(Files& files, int handle) {
  int e = dos::kOk;
  for (int i = 0; i < kLockTries; ++i) {
    e = files.lock(handle, 0, kHeaderRegion);
    // Waiting helps only against another holder; success and every other error go back at once.
    if (e != dos::kLockViolation) return e;
    std::this_thread::sleep_for(kLockPause);
  }
  return e;
}

}  // namespace

OpenedFile open_paged_file(Files& files, const std::string& path, bool apply_journal) {
  OpenedFile opened;
  int handle = 0;
  if (int e = files.open(path, dos::kReadOnly | dos::kDenyNone, &handle)) {
    opened.status =
        e == dos::kFileNotFound || e == dos::kPathNotFound ? ImageStatus::kMissing : ImageStatus::kUnreadable;
    opened.problem = path_problem(path, e);
    return opened;
  }
  int lock = take_lock(files, handle);
  opened.lock_busy = lock == dos::kLockViolation;
  // From here the PagedFile owns the handle, so the early return below closes it and releases the
  // lock through the destructor.
  std::unique_ptr<PagedFile> source(new PagedFile(files, handle, lock == dos::kOk));
  std::uint32_t size = 0;
  if (int e = files.size(handle, &size)) {
    opened.status = ImageStatus::kUnreadable;
    // A size past 32 bits has no DOS form: the store refuses such a file as too long.
    opened.problem = e == dos::kInvalidFunction ? store_error_text(store::err::kFileOverLimit) + ", error " +
                                                      std::to_string(store::err::kFileOverLimit)
                                                : path_problem(path, e);
    return opened;
  }
  source->file_size_ = source->size_ = size;
  journal::Extents writes = pending_journal_writes(files, handle, path);
  opened.journal = journal_note(files, handle, path);
  // Counted before the extents are moved away, and also when they are not to be applied, so the
  // caller can report them either way.
  for (const auto& [offset, bytes] : writes) {
    ++opened.journal_runs;
    opened.journal_bytes += bytes.size();
  }
  if (apply_journal) {
    // size_ takes in what the journal adds, while file_size_ stays the length on disk. page()
    // needs both to know where reading must stop.
    source->size_ = std::max<std::uint64_t>(source->size_, writes_end(writes));
    source->overlay_ = std::move(writes);
  }
  if (source->size_ <= PagedFile::kReadWhole) {
    // Rounded up, so that one byte past a full page gets a page of its own. An empty file gets
    // none.
    source->pages_.resize((source->size_ + PagedFile::kPageSize - 1) / PagedFile::kPageSize);
    for (std::uint64_t at = 0; at < source->size_; at += PagedFile::kPageSize) source->page(at);
    // Refused only when not held, which leaves nothing to release.
    if (source->locked_) (void)files.unlock(handle, 0, kHeaderRegion);
    source->locked_ = false;
  } else {
    source->pages_.resize(PagedFile::kPages);
  }
  opened.source = std::move(source);
  return opened;
}

PagedFile::~PagedFile() {
  // The close releases the lock whatever the unlock says; nothing was written.
  if (locked_) (void)files_.unlock(handle_, 0, kHeaderRegion);
  (void)files_.close(handle_);
}

// `start` must be a multiple of the page size and not past size_, or the length below would wrap.
// On a miss the slot with the oldest `used` is filled anew, so a reference from an earlier call
// may then show another page.
const PagedFile::Page& PagedFile::page(std::uint64_t start) {
  ++clock_;
  if (last_ != nullptr && last_->start == start) return *last_;
  if (pages_.empty()) pages_.resize(1);
  Page* victim = &pages_[0];
  for (Page& p : pages_) {
    if (p.start == start) {
      p.used = clock_;
      last_ = &p;
      return p;
    }
    if (p.used < victim->used) victim = &p;
  }
  Page& p = *victim;
  p.start = start;
  p.used = clock_;
  std::uint64_t length = std::min<std::uint64_t>(kPageSize, size_ - start);
  // Zeros first: where the journal grows the file, the part past file_size_ has no bytes on disk
  // to read.
  p.bytes.assign(length, 0);
  if (start < file_size_) {
    auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, file_size_ - start));
    std::uint32_t done = 0;
    int e = files_.read_at(handle_, static_cast<std::uint32_t>(start), p.bytes.data(), want, &done);
    // A short read leaves zeros, as the store reads them; the walk sees them and the caller the error.
    if (e != dos::kOk && read_error_ == 0) read_error_ = e;
  }
  // Must follow the read from disk, which would otherwise put the old bytes back over the
  // journal's.
  lay_over(overlay_, start, p.bytes.data(), length);
  last_ = &p;
  return p;
}

// The range must lie within the size that includes the journal. Inside one page the span points
// into the cache; across pages it points into scratch_. Either way a later call may overwrite it,
// so a caller that needs the bytes longer must copy them.
std::span<const std::uint8_t> PagedFile::bytes(std::uint64_t offset, std::size_t count) {
  std::uint64_t start = offset - offset % kPageSize;
  if (offset + count <= start + kPageSize) {
    const Page& p = page(start);
    return std::span<const std::uint8_t>(p.bytes).subspan(offset - start, count);
  }
  scratch_.resize(count);
  for (std::size_t done = 0; done < count;) {
    std::uint64_t at = offset + done;
    std::uint64_t from = at - at % kPageSize;
    const Page& p = page(from);
    // Uses the page's real length, since the last page may be short. If pages were 4096 bytes, 10
    // bytes from 4090 would take 6 from the first page and 4 from the next.
    std::size_t n = std::min<std::uint64_t>(count - done, from + p.bytes.size() - at);
    std::memcpy(scratch_.data() + done, p.bytes.data() + (at - from), n);
    done += n;
  }
  return scratch_;
}

}  // namespace dbv::tools
