/*
 * Handles the files around a repair: has the store settle a file's journal, holds the file against
 * other programs, verifies and copies it, keeps the original as a backup and moves a new file into
 * its place. The steps that can fail return false and leave a sentence in `problem`, while
 * HeldFile keeps its own. The backup belongs before the replacement, because afterwards the path
 * names the new file.
 */
#include "tools/repair_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "store/areas/areas.h"
#include "store/core.h"
#include "tools/paged_file.h"

namespace dbv::tools {

namespace {
constexpr std::uint32_t kCopyChunk = 1u << 20;
constexpr char kAlias[] = "DBVFIX";
}  // namespace

// Turns a DOS error code into words for the user; codes without a wording of their own keep their
// number.
std::string open_problem(int e) {
  switch (e) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "no such file";
    case dos::kAccessDenied: return "permission denied";
    case dos::kSharingViolation: return "the file is open in another program";
    default: return "cannot be opened (DOS error " + std::to_string(e) + ")";
  }
}

// Opens the file exclusively in a store made for this call and closes it again, leaving the
// journal work to the store. Needs write access, and must not run while the same file is held by a
// HeldFile.
bool apply_live_journal(Files& files, const std::string& path, std::string* problem) {
  bool found = false;
  files.exists(path, &found);
  if (!found) {
    *problem = "no such file";
    return false;
  }
  auto clock = NewSystemClock();
  Memory memory;
  // Declared after the clock and the memory so that it is destroyed before them.
  Store store(files, memory, *clock);
  store::Core& core = store.core();
  if (!store::open_area(core, path, kAlias, -1, store::hdr::kShareExclusive, dos::kReadWrite)) {
    int code = core.st.last_error;
    if (code == store::err::kBadHeader) {
      *problem = "not a DBV file";
    } else if (code > store::err::kOpen && (code - store::err::kOpen) % 10 == 0) {
      *problem = open_problem((code - store::err::kOpen) / 10);
    } else {
      *problem = "the store cannot open it (error " + std::to_string(code) + ")";
    }
    return false;
  }
  // Cleared here so that the test below speaks of the close alone.
  core.structure_write_failed = false;
  store::close_area(core, core.st.current_area, true);
  if (core.structure_write_failed) {
    *problem = "the journal beside it could not be applied and ended";
    return false;
  }
  return true;
}

// Denies all other opens for as long as the object lives. A failure does not throw: `problem_` is
// set and no handle is stored.
HeldFile::HeldFile(Files& files, const std::string& path) : files_(files) {
  int handle = 0;
  if (int e = files_.open(path, dos::kReadOnly | dos::kDenyAll, &handle)) {
    problem_ = open_problem(e);
    return;
  }
  handle_ = handle;
}

// Handle 0 stands for a file that was not opened, so there is nothing to close.
HeldFile::~HeldFile() {
  if (handle_ != 0) files_.close(handle_);
}

bool check_file(Files& files, const std::string& path, Report* report, std::uint64_t* size, std::string* problem,
                const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  // The file's own bytes: a work file has no journal of its own to lay over them.
  OpenedFile opened = open_paged_file(files, path, false);
  if (opened.status != ImageStatus::kOk) {
    *problem = path + ": " + opened.problem;
    return false;
  }
  VerifyOptions options;
  options.keep_regions = false;
  const std::uint64_t total = opened.source->size();
  // The lambda refers to `total` and `progress`, which both outlive the verification below.
  if (progress) options.progress = [&](std::uint64_t offset) { progress(offset, total); };
  *report = verify_dbv(*opened.source, options);
  *size = total;
  // Looked at after the verification, since that is what reads the file. Report and size are
  // already filled in by then, so the caller must check the result before using them.
  if (opened.source->read_error() != 0) {
    *problem = path + ": cannot be read (DOS error " + std::to_string(opened.source->read_error()) + ")";
    return false;
  }
  return true;
}

// Copies from an open handle, so a file held with all sharing denied can still be copied. After a
// failure the unfinished copy stays on disk for the caller to discard.
bool copy_to_new_file(Files& files, int from, const std::string& to, std::string* problem,
                      const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  std::uint32_t size = 0;
  if (files.size(from, &size) != dos::kOk) {
    *problem = "cannot tell the size of the file";
    return false;
  }
  int out = 0;
  if (int e = files.create(to, &out)) {
    *problem = to + ": " + open_problem(e);
    return false;
  }
  std::vector<std::uint8_t> chunk(kCopyChunk);
  bool ok = true;
  for (std::uint32_t at = 0; ok && at < size;) {
    // A short read or write counts as failure. A file of 2621440 bytes goes in chunks of 1048576,
    // 1048576 and 524288.
    std::uint32_t want = std::min(kCopyChunk, size - at), got = 0, put = 0;
    ok = files.read_at(from, at, chunk.data(), want, &got) == dos::kOk && got == want &&
         files.write_at(out, at, chunk.data(), got, &put) == dos::kOk && put == got;
    at += got;
    if (progress) progress(at, size);
  }
  ok = ok && files.commit(out) == dos::kOk;
  // The close stands first so that it runs even after an earlier failure.
  ok = files.close(out) == dos::kOk && ok;
  if (!ok) *problem = to + ": the copy could not be written";
  return ok;
}

std::string backup_path(const std::string& path) { return path + ".bak"; }
// Two dots behind the name, so that the work file's journal (its name with
// the last extension replaced) is never the journal of the file itself.
std::string work_path(const std::string& path, const std::string& purpose) { return path + "." + purpose + ".work"; }

bool keep_backup(const std::string& path, std::string* problem) {
  namespace fs = std::filesystem;
  std::error_code e;
  const std::string bak = backup_path(path);
  // A hard link cannot be made over an existing name. The error of the removal is not needed: if
  // the old backup stays, linking fails and the copy overwrites it.
  fs::remove(bak, e);
  // The link shares the file's contents, so it keeps the original only while the path is replaced
  // by renaming and not written in place.
  fs::create_hard_link(path, bak, e);
  if (e) {
    e.clear();
    fs::copy_file(path, bak, fs::copy_options::overwrite_existing, e);
  }
  if (e) *problem = bak + ": the original cannot be kept (" + e.message() + ")";
  return !e;
}

// Renaming replaces an existing file in one step, but does not work across file systems, so
// `fresh` should lie beside `path`.
bool put_in_place(const std::string& fresh, const std::string& path, std::string* problem) {
  std::error_code e;
  std::filesystem::rename(fresh, path, e);
  if (e) *problem = path + ": cannot be replaced (" + e.message() + ")";
  return !e;
}

// Errors are ignored, and a file that is already gone is no error.
void discard(const std::string& path) {
  std::error_code e;
  std::filesystem::remove(path, e);
}

}  // namespace dbv::tools
