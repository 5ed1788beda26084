// What repair and pack do around the files they replace, so that a file is
// either wholly the old one or wholly the new one: a live journal applied
// first, the original held against every other program while the new file is
// made beside it, and the new file put in its place by one rename, the
// original kept as NAME.bak (or NAME.bak.1 ... beside earlier backups).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

// Opens the file exclusively through the journal layer, which applies a
// journal that a crashed writer left live, exactly as the store's own open
// does, and closes it, which ends the journal's chain. 0, or the DOS error of
// the open or the close.
int apply_journal(Files& files, const std::string& path);

// The same for a DBV file, first: false with a sentence in `problem` when the
// file is missing, open in another program, its journal cannot be applied,
// or it is no DBV file ("not a DBV file"). A file that cannot be opened for
// writing (a read-only file or folder) passes when its journal holds nothing
// the file lacks: there is nothing to apply, and the caller may only read.
bool apply_live_journal(Files& files, const std::string& path, std::string* problem);
inline constexpr char kNotADbvFile[] = "not a DBV file";

// A file held open read-only and exclusively: no other program (that asks the
// file layer for a share mode, as the store does) can open it meanwhile.
class HeldFile {
 public:
  HeldFile(Files& files, const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool ok() const { return handle_ != 0; }
  int handle() const { return handle_; }
  // Why the file could not be held: "no such file", "open in another program" ...
  const std::string& problem() const { return problem_; }

 private:
  Files& files_;
  int handle_ = 0;
  std::string problem_;
};

// The check `dbv check` makes, of a file read a page at a time: false with
// `problem` set when the file cannot be read; the findings are in `report`.
bool check_file(Files& files, const std::string& path, Report* report, std::uint64_t* size, std::string* problem,
                const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

// A sentence for a DOS error of an open of `path`: "is a directory" for a
// directory, whatever the error.
std::string open_problem(int dos_error, const std::string& path);

// Copies the file behind `from` to a new work file `to`; put_in_place commits it.
bool copy_to_new_file(Files& files, int from, const std::string& to, std::string* problem,
                      const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

// The memo files beside a table that a copy of it named `copy` needs beside
// it: each existing one with the name it takes there.
struct MemoCopy {
  std::string from;
  std::string to;
};
std::vector<MemoCopy> memo_copies(const std::string& table, const std::string& copy);
// Copies each, through a work file and one rename.
bool copy_memo_files(Files& files, const std::vector<MemoCopy>& copies, std::string* problem);

// Where the replacement of a file is made.
std::string work_path(const std::string& path, const std::string& purpose);

// Keeps the original as a backup (a second name for it, or a copy where the
// file system has no links) under the first free name of NAME.bak,
// NAME.bak.1, NAME.bak.2 ...: an earlier backup may be the only copy of what
// a repair could not place, and is never written over. The name used goes to
// `kept`. Nor is `output` taken, a file the caller puts in place afterwards
// (pack's map), which would go over the backup.
bool keep_backup(const std::string& path, std::string* kept, std::string* problem, const std::string& output = {});
// Renames `fresh` over `path`, its bytes committed first and the rename made
// durable after: a power failure never leaves `path` naming bytes that were
// never written.
bool put_in_place(Files& files, const std::string& fresh, const std::string& path, std::string* problem);
// Removes a work file that will not be used; no error when it is missing.
void discard(const std::string& path);

}  // namespace dbv::tools
