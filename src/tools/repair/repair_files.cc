/*
 * Applies a crashed writer's journal, checks and copies files, keeps backups and swaps finished
 * work files into place. Failures come back as false with a sentence in `problem`, while HeldFile,
 * whose constructor returns nothing, is asked through ok(). A replacement goes through a work file
 * beside its target: copy_to_new_file fills it uncommitted, put_in_place commits and renames it,
 * and a caller that gives up discards it. copy_memo_files shows the whole path, with the source
 * held until its copy is in place.
 */
#include "tools/repair/repair_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "store/areas/header.h"
#include "store/journal/journal_files.h"
#include "tools/common/journal_overlay.h"
#include "tools/common/memo_file.h"
#include "tools/common/paged_file.h"

namespace dbv::tools {

namespace {
constexpr std::uint32_t kCopyChunk = 1u << 20;
}  // namespace

std::string open_problem(int e, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "is a directory";
  switch (e) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "no such file";
    case dos::kAccessDenied: return "permission denied";
    case dos::kSharingViolation: return "the file is open in another program";
    default: return "cannot be opened (DOS error " + std::to_string(e) + ")";
  }
}

int apply_journal(Files& files, const std::string& path) {
  journal::JournalFiles journal(files);
  int handle = 0;
  // Applying a journal writes to the file, hence read-write: a read-only file ends in
  // kAccessDenied, which apply_live_journal treats apart from the other errors.
  if (int e = journal.open(path, dos::kReadWrite | dos::kDenyAll, &handle)) return e;
  return journal.close(handle);
}

bool apply_live_journal(Files& files, const std::string& path, std::string* problem) {
  bool found = false;
  (void)files.exists(path, &found);  // `found` stays false on every failure
  if (!found) {
    *problem = "no such file";
    return false;
  }
  const int applied = apply_journal(files, path);
  // Access denied is not final here: the file may still open for reading, and its pending journal
  // writes are looked at below.
  if (applied != dos::kOk && applied != dos::kAccessDenied) {
    *problem = applied == dos::kSharingViolation || applied == dos::kFileNotFound
                   ? open_problem(applied, path)
                   : "its journal could not be applied (DOS error " + std::to_string(applied) + ")";
    return false;
  }
  int handle = 0;
  if (int e = files.open(path, dos::kReadOnly | dos::kDenyNone, &handle)) {
    *problem = open_problem(e, path);
    return false;
  }
  if (applied == dos::kAccessDenied && !pending_journal_writes(files, handle, path).empty()) {
    (void)files.close(handle);  // only read
    *problem = "permission denied: its journal holds writes the file lacks, which only a writer can apply";
    return false;
  }
  std::uint8_t header[store::hdr::kReadSize] = {};
  std::uint32_t done = 0;
  // A failed read comes back short: the file is then taken for no DBV file.
  (void)files.read_at(handle, 0, header, sizeof header, &done);
  (void)files.close(handle);  // only read
  // The length is tested first, so the signature is judged only on a header read whole; a file
  // shorter than kReadSize is refused too.
  if (done < sizeof header || !store::SlotView(header).signature_ok()) {
    *problem = kNotADbvFile;
    return false;
  }
  return true;
}

HeldFile::HeldFile(Files& files, const std::string& path) : files_(files) {
  int handle = 0;
  // On failure handle_ keeps its 0, which makes ok() false and leaves the destructor nothing to
  // close.
  if (int e = files_.open(path, dos::kReadOnly | dos::kDenyAll, &handle)) {
    problem_ = open_problem(e, path);
    return;
  }
  handle_ = handle;
}

HeldFile::~HeldFile() {
  if (handle_ != 0) (void)files_.close(handle_);  // opened read-only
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
  // verify_dbv reports only an offset, so the wrapper adds the total, which stays fixed for the
  // whole walk.
  if (progress) options.progress = [&](std::uint64_t offset) { progress(offset, total); };
  *report = verify_dbv(*opened.source, options);
  *size = total;
  // Read errors are looked at after the walk, so `report` and `size` are already filled when this
  // returns false; the report then covers bytes that were never read.
  if (opened.source->read_error() != 0) {
    *problem = path + ": cannot be read (DOS error " + std::to_string(opened.source->read_error()) + ")";
    return false;
  }
  return true;
}

// Leaves a partly written `to` behind on failure; removing it falls to the caller, as
// copy_memo_files does with discard.
bool copy_to_new_file(Files& files, int from, const std::string& to, std::string* problem,
                      const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  std::uint32_t size = 0;
  if (files.size(from, &size) != dos::kOk) {
    *problem = "cannot tell the size of the file";
    return false;
  }
  int out = 0;
  if (int e = files.create(to, &out)) {
    *problem = to + ": " + open_problem(e, to);
    return false;
  }
  std::vector<std::uint8_t> chunk(kCopyChunk);
  bool ok = true;
  // A size of 2,621,440 goes as two chunks of 1,048,576 and one of 524,288; a size of 0 skips the
  // loop and leaves an empty file. A short read or write counts as a failure and ends the copy,
  // but the new file is still closed below.
  for (std::uint32_t at = 0; ok && at < size;) {
    std::uint32_t want = std::min(kCopyChunk, size - at), got = 0, put = 0;
    ok = files.read_at(from, at, chunk.data(), want, &got) == dos::kOk && got == want &&
         files.write_at(out, at, chunk.data(), got, &put) == dos::kOk && put == got;
    at += got;
    if (progress) progress(at, size);
  }
  // Not committed here: a copy is only ever a work file, and put_in_place
  // commits it once, after whatever is written into it next.
  ok = files.close(out) == dos::kOk && ok;
  if (!ok) *problem = to + ": the copy could not be written";
  return ok;
}

std::vector<MemoCopy> memo_copies(const std::string& table, const std::string& copy) {
  std::vector<std::string> from = memo_file_names(table);
  std::vector<std::string> to = memo_file_names(copy);
  std::vector<MemoCopy> copies;
  // Names are paired by position, so memo_file_names must list both tables' memo files in the same
  // order.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
    std::error_code e;
    // With the error code passed, a missing or unreachable name gives false and is left out
    // instead of throwing.
    if (std::filesystem::is_regular_file(from[i], e)) copies.push_back(MemoCopy{from[i], to[i]});
  }
  return copies;
}

// Stops at the first failure; memo files copied before it stay in place.
bool copy_memo_files(Files& files, const std::vector<MemoCopy>& copies, std::string* problem) {
  for (const MemoCopy& c : copies) {
    HeldFile held(files, c.from);
    if (!held.ok()) {
      *problem = c.from + ": " + held.problem();
      return false;
    }
    std::string work = work_path(c.to, "copy");
    if (!copy_to_new_file(files, held.handle(), work, problem) || !put_in_place(files, work, c.to, problem)) {
      discard(work);
      return false;
    }
  }
  return true;
}

// Two dots behind the name, so that the work file's journal (its name with
// the last extension replaced) is never the journal of the file itself.
std::string work_path(const std::string& path, const std::string& purpose) { return path + "." + purpose + ".work"; }

bool keep_backup(const std::string& path, std::string* kept, std::string* problem, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code unresolved;
  const fs::path taken = output.empty() ? fs::path() : fs::weakly_canonical(output, unresolved);
  // The names run NAME.bak, NAME.bak.1, NAME.bak.2. symlink_status looks at the name itself, so
  // even a link whose target is gone counts as taken.
  for (unsigned n = 0;; ++n) {
    const std::string bak = path + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
    std::error_code e;
    // A link or a copy is only ever made to a new name: one already taken fails, and the next is tried.
    if (fs::exists(fs::symlink_status(bak, e))) continue;
    // The canonical form catches `output` spelled another way, such as through a relative path or
    // a linked folder.
    if (!taken.empty() && (output == bak || fs::weakly_canonical(bak, e) == taken)) continue;
    // A hard link shares its bytes with `path` until a rename gives `path` a new file. Writing
    // into `path` in place after this would change the backup as well.
    fs::create_hard_link(path, bak, e);
    if (e && e != std::errc::file_exists) {
      e.clear();
      fs::copy_file(path, bak, fs::copy_options::none, e);
    }
    // The name can be taken by another program after the test above; the next number is then
    // tried.
    if (e == std::errc::file_exists) continue;
    if (e) {
      *problem = bak + ": the original cannot be kept (" + e.message() + ")";
      return false;
    }
    *kept = bak;
    return true;
  }
}

bool put_in_place(Files& files, const std::string& fresh, const std::string& path, std::string* problem) {
  int handle = 0;
  if (int e = files.open(fresh, dos::kReadWrite | dos::kDenyNone, &handle)) {
    *problem = fresh + ": " + open_problem(e, fresh);
    return false;
  }
  // Commit and close both run before either result is tested, so a failed commit does not leave
  // the handle open.
  const bool committed = files.commit(handle) == dos::kOk;
  const bool closed = files.close(handle) == dos::kOk;
  if (!committed || !closed) {
    *problem = fresh + ": its bytes could not be committed, so it does not replace " + path;
    return false;
  }
  std::error_code e;
  // A rename cannot cross file systems, so `fresh` must lie on the same one as `path`; the names
  // from work_path lie in the same folder.
  std::filesystem::rename(fresh, path, e);
  if (e) {
    *problem = path + ": cannot be replaced (" + e.message() + ")";
    return false;
  }
  // False from here on does not mean that `path` is unchanged: the rename is done and `fresh` is
  // gone, only its durability is in doubt.
  if (files.commit_directory(path) != dos::kOk) {
    *problem = path + ": replaced, but the folder's entry could not be committed";
    return false;
  }
  return true;
}

void discard(const std::string& path) {
  std::error_code e;
  std::filesystem::remove(path, e);
}

}  // namespace dbv::tools
