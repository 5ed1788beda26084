/*
 * Builds positioned reads and writes and the size query out of seek, read and write. Operations
 * that cannot be built that way return kInvalidFunction, except commit_directory, which reports
 * success without doing anything.
 */
#include "dbv/files.h"

#include <cstring>
#include <vector>

namespace dbv {

int Files::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  std::uint32_t position = 0;
  // The count is already zero, so a failed seek reports no bytes read.
  if (int e = seek(handle, offset, dos::kFromStart, &position)) return e;
  return read(handle, buffer, count, done);
}

int Files::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  std::uint32_t position = 0;
  if (int e = seek(handle, offset, dos::kFromStart, &position)) return e;
  return write(handle, buffer, count, done);
}

int Files::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                     std::uint32_t b_count, std::uint32_t* done) {
  // Joining the parts first takes one seek and one write: with counts 4 and 6, b starts at index 4
  // and ten bytes go out.
  std::vector<unsigned char> joined(static_cast<std::size_t>(a_count) + b_count);
  if (a_count != 0) std::memcpy(joined.data(), a, a_count);
  if (b_count != 0) std::memcpy(joined.data() + a_count, b, b_count);
  return write_at(handle, offset, joined.data(), static_cast<std::uint32_t>(joined.size()), done);
}

int Files::size(int handle, std::uint32_t* bytes) {
  *bytes = 0;
  std::uint32_t here = 0;
  // Moving by zero only reports the current position, which the last seek restores.
  if (int e = seek(handle, 0, dos::kFromCurrent, &here)) return e;
  if (int e = seek(handle, 0, dos::kFromEnd, bytes)) return e;
  std::uint32_t back = 0;
  return seek(handle, here, dos::kFromStart, &back);
}

int Files::create_new(std::string_view, int* handle) {
  *handle = 0;
  return dos::kInvalidFunction;
}

int Files::commit_directory(std::string_view) { return dos::kOk; }

int Files::remove(std::string_view) { return dos::kInvalidFunction; }

int Files::same_file(int, int, bool* same) {
  *same = false;
  return dos::kInvalidFunction;
}

}  // namespace dbv
