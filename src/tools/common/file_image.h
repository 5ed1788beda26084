// A DBV file's bytes, read as one snapshot for the tools that look inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbv/files.h"

namespace dbv::tools {

enum class ImageStatus { kOk, kMissing, kUnreadable };

struct FileImage {
  ImageStatus status = ImageStatus::kOk;
  std::string problem;  // a sentence for the user when status is not kOk
  // Another program held the header lock all the while: the bytes were read
  // without it and may be caught in the middle of an operation.
  bool lock_busy = false;
  // The journal beside the file holds an operation that a crashed writer did
  // not finish applying; the store's next open completes it, and until then
  // the file may show it half done.
  bool journal_pending = false;
  // How the operations of that journal were committed (commit_mode_name).
  std::string journal_mode;
  // The journal beside the file was written against another state of it (a
  // restored copy, say): the store's next open keeps it aside unapplied.
  bool journal_foreign = false;
  // Where the journals that did not belong to the file were kept aside; none when none was.
  std::vector<std::string> journal_kept;
  std::vector<std::uint8_t> bytes;
};

// Opens the file read-only, sharing it with others, and reads it whole while
// holding the lock that every writer takes around an operation, so that the
// snapshot falls between two operations. When the lock cannot be had within a
// few seconds the bytes are read anyway (`lock_busy`). `progress` sees the
// bytes read so far and the file's size.
FileImage load_file_image(Files& files, const std::string& path,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

}  // namespace dbv::tools
