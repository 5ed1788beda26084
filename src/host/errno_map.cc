/*
 * Translates errno values into DOS error codes. Several values share one code, so the original
 * cannot be recovered from the result, and a value without a case yields the caller's fallback.
 */
#include <cerrno>

#include "host/posix_files.h"

namespace dbv::host {

int dos_error(int error_number, int fallback) {
  switch (error_number) {
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    case ENOLCK: return dos::kSharingBufferExceeded;
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS: return dos::kInvalidFunction;
    default: return fallback;
  }
}

}  // namespace dbv::host
