// The DOS file services over POSIX.
//
// Handles. Each handle is a descriptor of its own (its own open file
// description), numbered from 5 up, lowest free number first, with a 32-bit
// position kept here rather than in the descriptor: every transfer is one
// positioned call (pread, pwrite, pwritev). A transfer that would run past
// the last 32-bit position is cut short there. A seek to a position before the
// start or beyond 32 bits is refused with DOS error 1 and leaves the position
// as it was (DOS would take the former and fail the next transfer); a file
// longer than 32 bits can tell no size (1 as well).
//
// No descriptor of a file is ever 0, 1 or 2: a program started with a
// standard stream closed would write its messages into the file that took the
// stream's number. Such a number is held by /dev/null, read-only, once a file
// has been moved above it.
//
// Paths are DOS paths (dos_path.h). Open tries the name as given first and
// looks for one that differs in letter case only when that is missing; create
// looks first, so that it empties the existing file rather than adding a
// second name. Open modes other than read-only or read and write, each with
// deny-all or deny-none, give DOS error 12.
//
// Short transfers. As with DOS, reading at the end of the file or writing to
// a full disk (ENOSPC, EDQUOT, EFBIG) is not an error: the call returns 0 with
// the count actually transferred, and the caller compares it with the count
// asked for. A write of 0 bytes sets the file's size to the position, as
// with DOS: it cuts the file back there or extends it with zeros.
//
// Share modes and region locks use open-file-description locks (F_OFD_SETLK),
// which belong to the descriptor rather than to the process. So they hold
// between two handles of one process just as between processes, and closing
// one handle of a file leaves the locks of its other handles in place (plain
// POSIX record locks would vanish with any close of the file).
//  - Share mode: a lock on the single byte at kShareByte, far beyond any
//    32-bit data offset: deny-all takes it as a write lock, deny-none as a
//    read lock. A conflict refuses the open with DOS error 32. Create takes the
//    deny-all lock before it empties the file, so it never truncates a file
//    another handle holds open (32 instead).
//  - An open with kBypassShare takes no share lock, so nothing refuses it and
//    it refuses nothing; when it writes, and when it closes, every other
//    handle of the file forgets the size it kept (and, in the cache layer
//    over the services, the pages).
//  - Region locks: write locks on the real bytes (read locks for lock_shared,
//    which refuse only write locks); a conflict gives 33. The
//    handle's own regions are tracked here, because locks of one description
//    merge rather than conflict: locking an overlapping region again gives 33,
//    and an unlock must name a region exactly as it was locked (else 33). An
//    empty region locks nothing and is granted.
//  - A write lock needs a descriptor open for writing, so a read-only handle
//    opens its descriptor read and write when the file permits it and refuses
//    writes itself (DOS error 5).
// Limits:
//  - A file this process may not write (permissions, read-only mount) gets a
//    read-only descriptor; its handle then takes read locks instead: a region
//    lock keeps out writers but not other such readers, and deny-all keeps out
//    writers' deny-all opens but not deny-none opens.
//  - Where a file system does not support OFD locks (EINVAL, EOPNOTSUPP), a lock
//    is reported as DOS error 1 and an open goes ahead without its share lock,
//    as DOS does without file sharing installed. On network file systems locks
//    may be advisory only or local to one client; ENOLCK gives DOS error 36.
//  - Locks are advisory: they keep out only programs that take them too.
//  - A child made by fork shares the descriptors, hence the locks, of the
//    handles open at the fork until it closes them or exits.
//
// Size. A handle whose share lock keeps every other writer out (deny-all on a
// writable descriptor) asks the system for the file's size once and then keeps
// it up to date with its own writes; any other handle asks every time, since
// other handles and processes may change the file between two calls. A failed
// write makes it ask again, and so does a read that finds bytes past the kept
// end or the end before it. On a local file system such a handle reads out
// of a read-only map of the file (file_map.h): a read below the size it knows
// is a copy, with no system call, and its writes, pwrites still, are in the
// map at once. A file cut under the map makes the read that meets the cut fail
// with DOS error 30 (read fault), not the process; the handle then forgets the
// map and its size and reads with pread. Where no map can be had, the cache
// layer that NewPosixFiles puts over the services (cached_files.h) keeps up to
// 24 MiB of the bytes it read and of those its small writes wrote
// (read_cache.h), and serves small reads from them; its writes go to the file
// at once and through the kept bytes. A small read that misses reads on as
// far as the last read that followed a small one went, so that a block's
// prefix and its bytes cost one call. Programs that ignore the share lock
// (it is advisory) can make kept pages and size stale: bytes they append are
// seen at the first read past the kept ones, bytes they change inside are not
// (through the map they are).
//
// Commit is fdatasync, which makes the data and the size durable; a handle
// written nothing since its last successful commit is not synced again. A
// newly created file's directory is synced once, so the name survives too;
// commit_directory syncs a path's directory (fsync) whenever asked.
//
// An open mode with kRegularOnly opens with O_NOFOLLOW and refuses (DOS error
// 5) a link or anything that is not a regular file.
// Once a commit has failed, every later commit of the handle fails the same
// way: the system may have dropped the pages it could not write, and a sync
// that then succeeds would report them durable.
#pragma once

#include <sys/types.h>

#include <memory>

#include "dbv/files.h"
#include "host/syscalls.h"

namespace dbv::host {

inline constexpr off_t kShareByte = off_t{1} << 40;
inline constexpr int kFirstHandle = 5;
inline constexpr int kDefaultMaxHandles = 1024;

// The file services making their calls through `sys`, with at most
// `max_handles` handles open at once (one more open gives DOS error 4), under
// their cache layer.
// REQUIRES: `sys` outlives them.
std::unique_ptr<Files> NewPosixFiles(Syscalls& sys, int max_handles = kDefaultMaxHandles);

// DOS error for a failed call's errno, `fallback` when nothing closer fits.
int dos_error(int error_number, int fallback);

}  // namespace dbv::host
