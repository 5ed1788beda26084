/*
 * Loads a whole DBV file into memory through the paged reader. The outcome of opening, with its
 * lock and journal state, is copied into the image first, so the caller has it even when no bytes
 * follow. The bytes are then copied page by page, with an optional progress call after each page.
 */
#include "tools/common/file_image.h"

#include <algorithm>
#include <cstring>

#include "tools/common/paged_file.h"

namespace dbv::tools {

FileImage load_file_image(Files& files, const std::string& path,
                          const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  FileImage image;
  OpenedFile opened = open_paged_file(files, path, false);
  image.status = opened.status;
  image.problem = opened.problem;
  image.lock_busy = opened.lock_busy;
  image.journal_pending = opened.journal_runs != 0;
  image.journal_mode = opened.journal.mode;
  image.journal_foreign = opened.journal.foreign;
  image.journal_kept = opened.journal.kept;
  if (opened.status != ImageStatus::kOk) return image;
  PagedFile& source = *opened.source;
  // Running out of memory for the file becomes an ordinary unreadable status instead of an
  // exception.
  try {
    image.bytes.resize(source.size());
  } catch (const std::bad_alloc&) {
    image.status = ImageStatus::kUnreadable;
    image.problem = "too large to be held in memory";
    return image;
  }
  for (std::uint64_t at = 0; at < source.size() && source.read_error() == 0;) {
    std::size_t n = std::min<std::uint64_t>(PagedFile::kPageSize, source.size() - at);
    std::span<const std::uint8_t> page = source.bytes(at, n);
    std::memcpy(image.bytes.data() + at, page.data(), n);
    at += n;
    if (progress) progress(at, source.size());
  }
  // A read error ends the loop early; the bytes are dropped so that a partly filled image is not
  // used as the file.
  if (source.read_error() != 0) {
    image.status = ImageStatus::kUnreadable;
    image.problem = "cannot be read (DOS error " + std::to_string(source.read_error()) + ")";
    image.bytes.clear();
  }
  return image;
}

}  // namespace dbv::tools
