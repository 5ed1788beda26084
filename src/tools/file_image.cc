#include "tools/file_image.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "host/journal_files.h"
#include "host/journal_record.h"

namespace dbv::tools {

namespace {

constexpr std::uint32_t kHeaderRegion = 86;
constexpr std::uint32_t kChunk = 1u << 20;
constexpr int kLockTries = 250;
constexpr auto kLockPause = std::chrono::milliseconds(20);
constexpr std::uint32_t kMaxJournal = 1u << 28;

std::string dos_problem(int error) {
  switch (error) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "no such file";
    case dos::kAccessDenied: return "permission denied";
    case dos::kSharingViolation: return "the file is open exclusively in another program";
    default: return "cannot be read (DOS error " + std::to_string(error) + ")";
  }
}

// The lock's DOS error: 0 when taken; kLockViolation when another program
// held it all the while. A file system without locks gives another error.
int take_lock(Files& files, int handle) {
  int e = dos::kOk;
  for (int i = 0; i < kLockTries; ++i) {
    e = files.lock(handle, 0, kHeaderRegion);
    if (e != dos::kLockViolation) return e;
    std::this_thread::sleep_for(kLockPause);
  }
  return e;
}

// Whether the journal beside the file holds bytes the file does not: a chain
// whose bytes are all in the file already is only a repetition. Says how it
// was committed, and whether it belongs to the file at all.
bool journal_pending(Files& files, const std::string& path, const std::vector<std::uint8_t>& file, FileImage* image) {
  int handle = 0;
  if (files.open(host::JournalFiles::journal_path(path), dos::kReadOnly | dos::kDenyNone | dos::kRegularOnly,
                 &handle) != dos::kOk) {
    return false;
  }
  std::uint32_t size = 0, done = 0;
  std::string journal;
  if (files.size(handle, &size) == dos::kOk && size <= kMaxJournal) {
    journal.resize(size);
    files.read_at(handle, 0, journal.data(), size, &done);
    journal.resize(done);
  }
  files.close(handle);
  const std::vector<host::Record> chain = host::decode_records(journal);
  if (chain.empty()) return false;
  if (chain.back().stamped) image->journal_mode = host::commit_mode_name(chain.back().stamp.mode);
  const auto size = static_cast<std::uint32_t>(file.size());
  if (!host::chain_fits(chain, path, host::header_fingerprint(file.data(), file.size()), size)) {
    image->journal_foreign = true;
    return false;
  }
  for (const auto& [offset, bytes] : host::chain_result(chain)) {
    if (offset > file.size() || file.size() - offset < bytes.size() ||
        std::memcmp(file.data() + offset, bytes.data(), bytes.size()) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

FileImage load_file_image(Files& files, const std::string& path,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  FileImage image;
  int handle = 0;
  if (int e = files.open(path, dos::kReadOnly | dos::kDenyNone, &handle)) {
    image.status = e == dos::kFileNotFound || e == dos::kPathNotFound ? ImageStatus::kMissing
                                                                        : ImageStatus::kUnreadable;
    image.problem = dos_problem(e);
    return image;
  }
  int lock = take_lock(files, handle);
  image.lock_busy = lock == dos::kLockViolation;
  std::uint32_t size = 0;
  int e = files.size(handle, &size);
  if (e == dos::kOk) {
    try {
      image.bytes.resize(size);
    } catch (const std::bad_alloc&) {
      e = dos::kReadFault;
    }
  }
  for (std::uint32_t at = 0; e == dos::kOk && at < size;) {
    std::uint32_t done = 0;
    e = files.read_at(handle, at, image.bytes.data() + at, std::min(kChunk, size - at), &done);
    // A file that shrank under us is taken as far as it goes.
    if (e == dos::kOk && done == 0) image.bytes.resize(at);
    if (done == 0) break;
    at += done;
    if (progress) progress(at, size);
  }
  // Looked at under the lock: a writer sets the journal up and takes it down inside its operation.
  image.journal_pending = journal_pending(files, path, image.bytes, &image);
  bool kept = false;
  if (files.exists(host::JournalFiles::kept_journal_path(path), &kept) == dos::kOk && kept) {
    image.journal_kept = host::JournalFiles::kept_journal_path(path);
  }
  if (lock == dos::kOk) files.unlock(handle, 0, kHeaderRegion);
  files.close(handle);
  if (e != dos::kOk) {
    image.status = ImageStatus::kUnreadable;
    image.problem = dos_problem(e);
    image.bytes.clear();
  }
  return image;
}

}  // namespace dbv::tools
