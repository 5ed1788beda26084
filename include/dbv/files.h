// DOS-style file services: what the store asks of the operating system.
//
// Handles are small numbers from 5 up (never 0), each with its own file
// position. Every call returns a DOS error number, 0 on success. A short read
// or write is not an error: it returns 0 with the count actually transferred.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dbv {

namespace dos {
// Error numbers.
inline constexpr int kOk = 0;
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidAccess = 12;  // an open mode other than those below
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kSharingBufferExceeded = 36;  // no room left to record a lock
inline constexpr int kFileExists = 80;
// Open modes: an access code plus a share mode.
inline constexpr int kReadOnly = 0;
inline constexpr int kReadWrite = 2;
inline constexpr int kDenyAll = 0x10;
inline constexpr int kDenyNone = 0x40;
// Added to an open mode: the handle takes no share lock and no share mode
// refuses it, so that a helper can look at or patch a file's bytes whatever
// holds it open. The other handles of the file forget what they kept of it
// (pages, size) when such a handle writes and when it closes, so that they go
// on from the file as it looked. Not a DOS mode.
inline constexpr int kBypassShare = 0x100;
// Added to an open mode: the path must name a regular file itself, not a
// symbolic link or anything else (refused with kAccessDenied). Not a DOS mode.
inline constexpr int kRegularOnly = 0x200;
// Seek origins.
inline constexpr int kFromStart = 0;
inline constexpr int kFromCurrent = 1;
inline constexpr int kFromEnd = 2;
}  // namespace dos

// Every result is a DOS error that the caller must look at, or drop on
// purpose with a cast to void and the reason beside it.
class Files {
 public:
  virtual ~Files() = default;

  // Creates `path` with attribute 0, emptying an existing file, and opens it
  // for reading and writing.
  [[nodiscard]] virtual int create(std::string_view path, int* handle) = 0;
  // Creates `path` as create does, but only where no file has the name yet
  // (kFileExists), in one step that no other program can come between: a
  // file that appears meanwhile is never emptied. kInvalidFunction where the
  // services cannot.
  [[nodiscard]] virtual int create_new(std::string_view path, int* handle);
  // Opens an existing file with an access code plus a share mode.
  [[nodiscard]] virtual int open(std::string_view path, int mode, int* handle) = 0;
  // Closes the handle; its region locks are released with it.
  [[nodiscard]] virtual int close(int handle) = 0;
  // Transfers at the handle's position and moves it past the bytes transferred.
  // A write of 0 bytes sets the file's size to the position (it truncates or
  // extends the file), as DOS does.
  [[nodiscard]] virtual int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  [[nodiscard]] virtual int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  // Moves the position; `position` receives the new one.
  [[nodiscard]] virtual int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) = 0;
  // Get attributes, used as the test whether a path exists.
  [[nodiscard]] virtual int exists(std::string_view path, bool* found) = 0;
  // Locks and unlocks a byte region. A region another handle holds, or this
  // handle holds already, is refused with kLockViolation.
  [[nodiscard]] virtual int lock(int handle, std::uint32_t offset, std::uint32_t length) = 0;
  // Locks a byte region shared: other handles may lock it shared as well, and
  // none may lock it whole meanwhile (kLockViolation). Services without shared
  // locks lock it whole. `unlock` releases either kind.
  [[nodiscard]] virtual int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) {
    return lock(handle, offset, length);
  }
  [[nodiscard]] virtual int unlock(int handle, std::uint32_t offset, std::uint32_t length) = 0;
  // Makes everything written through the handle durable.
  [[nodiscard]] virtual int commit(int handle) = 0;

  // Positioned transfers: the same as a seek from the start followed by the
  // transfer, the position ending behind the bytes transferred. Implementations
  // may do them in one system call.
  [[nodiscard]] virtual int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                                    std::uint32_t* done);
  [[nodiscard]] virtual int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                                     std::uint32_t* done);
  // Writes a then b as one contiguous run at offset.
  [[nodiscard]] virtual int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count,
                                      const void* b, std::uint32_t b_count, std::uint32_t* done);
  // The file's size; the position is left where it was.
  [[nodiscard]] virtual int size(int handle, std::uint32_t* bytes);
  // Makes the names in the directory of `path` durable: a file created there
  // survives a power failure only once this has succeeded after its creation.
  [[nodiscard]] virtual int commit_directory(std::string_view path);

  // Removes the file's name; handles open on it keep the file until they close.
  [[nodiscard]] virtual int remove(std::string_view path);
  // Whether two open handles are of one file, however each was named.
  // kInvalidFunction where the services cannot tell.
  [[nodiscard]] virtual int same_file(int handle, int other, bool* same);
};

// The file services over POSIX, with DOS share modes and region locks that hold
// between processes and between handles of one process (see posix_files.h).
std::unique_ptr<Files> NewPosixFiles();

}  // namespace dbv
