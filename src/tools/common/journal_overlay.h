// A live journal seen by the tools: the writes the store's next open of the
// file will apply, laid over the file's bytes in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbv/files_wrapper.h"
#include "store/journal/journal_record.h"

namespace dbv::tools {

// The writes that applying the journal's bytes puts into the file, by offset:
// everything the tools know of the journal's records goes through here.
journal::Extents journal_writes(std::string_view journal);

// The writes of the journal beside `path` when some of them are not in the
// file yet (open at `handle`); none when the journal is not live, was written
// against another state of the file (the store keeps such a journal aside), or
// the file holds them all already, being then only a repetition.
journal::Extents pending_journal_writes(Files& files, int handle, const std::string& path);

// What there is to say of the journal beside a file besides its writes: how
// its operations were committed (journal::commit_mode_name, "" for a journal of
// an earlier form or none), whether it was written against another state of
// the file, and where the journals that did not belong to the file were kept
// aside (none when none was).
struct JournalNote {
  std::string mode;
  bool foreign = false;
  std::vector<std::string> kept;  // in the order of their numbers
  // The journal's name holds a file that is no journal: the store refuses to
  // open the file for writing beside it (5297).
  bool no_journal = false;
};
JournalNote journal_note(Files& files, int handle, const std::string& path);
// What the tools say of the journals kept aside: a sentence, "" when none was.
std::string kept_aside_news(const std::vector<std::string>& kept);

// Lays the writes over `count` bytes of `buffer`, which holds the file from `offset`.
void lay_over(const journal::Extents& writes, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count);
// Where the last write ends: past the file's end when the journal grows it.
std::uint64_t writes_end(const journal::Extents& writes);

// Files whose reads see a live journal's writes, as the store will see the
// file once it applies them: for reading through the store itself. The
// journal is read again whenever the header lock is taken, since a writer
// changes it only inside its operation. Every change is refused.
class JournalOverlayFiles final : public FilesWrapper {
 public:
  explicit JournalOverlayFiles(Files& inner) : FilesWrapper(inner), inner_(inner) {}

  int create(std::string_view, int*) override { return dos::kAccessDenied; }
  int create_new(std::string_view, int*) override { return dos::kAccessDenied; }
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int, const void*, std::uint32_t, std::uint32_t*) override { return dos::kAccessDenied; }
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int, std::uint32_t, const void*, std::uint32_t, std::uint32_t*) override { return dos::kAccessDenied; }
  int write2_at(int, std::uint32_t, const void*, std::uint32_t, const void*, std::uint32_t, std::uint32_t*) override {
    return dos::kAccessDenied;
  }
  int size(int handle, std::uint32_t* bytes) override;
  int remove(std::string_view) override { return dos::kAccessDenied; }

  // Whether some file open here is read through its journal's writes.
  bool through_journal() const {
    for (const auto& [handle, o] : opened_) {
      if (!o.writes.empty()) return true;
    }
    return false;
  }

 private:
  struct Opened {
    std::string path;
    journal::Extents writes;
    std::uint32_t position = 0;
  };
  Files& inner_;
  std::unordered_map<int, Opened> opened_;
};

}  // namespace dbv::tools
