// An SQLite VFS over the default one that waits a round trip in each call on a
// file, the SQLite side of the network-share model (network_model.h).
#include <sqlite3.h>

#include <cstring>

#include "network_model.h"

namespace dbv::bench {

namespace {

// Each call SQLite makes on this VFS or one of its files is forwarded to the default VFS, and
// those counted as a trip to the share pause first. DelayedSqliteVfs has to run before a
// connection names the VFS: it fills both method tables and registers them. Open then puts
// g_methods into the file's header, so later calls on that file arrive here and go on to the inner
// file. The delay, the base VFS and the tables are process-wide, so all connections through this
// VFS share one delay.
std::uint32_t g_micros = 0;
// Non-null also means "already registered". The forwarders pass it in place of their own VFS
// argument, because the base's methods expect their own object.
sqlite3_vfs* g_base = nullptr;
// SQLite keeps the pointer it is given at registration, not a copy, so this must outlive every
// connection.
sqlite3_vfs g_vfs;

// The file as the default VFS opened it follows this header.
struct DelayedFile {
  // Must stay the first member: SQLite only knows a sqlite3_file*, which Of casts back to the
  // whole header.
  sqlite3_file base;  // its methods: g_methods
  sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
DelayedFile* Of(sqlite3_file* f) { return reinterpret_cast<DelayedFile*>(f); }
void Wait() { RoundTrip(g_micros); }

sqlite3_io_methods g_methods;

int Close(sqlite3_file* f) {
  Wait();
  sqlite3_file* inner = Of(f)->inner();
  // A failed open can leave the inner file without methods; there is then nothing to close.
  return inner->pMethods != nullptr ? inner->pMethods->xClose(inner) : SQLITE_OK;
}
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
  Wait();
  return Of(f)->inner()->pMethods->xRead(Of(f)->inner(), out, n, at);
}
int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  Wait();
  return Of(f)->inner()->pMethods->xWrite(Of(f)->inner(), in, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  Wait();
  return Of(f)->inner()->pMethods->xTruncate(Of(f)->inner(), size);
}
int Sync(sqlite3_file* f, int flags) {
  Wait();
  return Of(f)->inner()->pMethods->xSync(Of(f)->inner(), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  Wait();
  return Of(f)->inner()->pMethods->xFileSize(Of(f)->inner(), size);
}
// An attempt that ends in SQLITE_BUSY has paid its round trip too, so every retry costs another.
int Lock(sqlite3_file* f, int level) {
  Wait();
  return Of(f)->inner()->pMethods->xLock(Of(f)->inner(), level);
}
int Unlock(sqlite3_file* f, int level) {
  Wait();
  return Of(f)->inner()->pMethods->xUnlock(Of(f)->inner(), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  Wait();
  return Of(f)->inner()->pMethods->xCheckReservedLock(Of(f)->inner(), out);
}
// What stays in the client: no round trip.
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Of(f)->inner()->pMethods->xFileControl(Of(f)->inner(), op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->inner()->pMethods->xSectorSize(Of(f)->inner()); }
int DeviceCharacteristics(sqlite3_file* f) { return Of(f)->inner()->pMethods->xDeviceCharacteristics(Of(f)->inner()); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  Wait();
  // Clears the header only; the inner file behind it is for the base's xOpen to set up.
  std::memset(f, 0, sizeof(DelayedFile));
  // The name goes on as the same pointer, since SQLite can keep URI parameters behind it that a
  // copy would lose.
  int rc = g_base->xOpen(g_base, name, Of(f)->inner(), flags, out_flags);
  // Closed through these methods even when the open failed, as SQLite does.
  f->pMethods = &g_methods;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  Wait();
  return g_base->xDelete(g_base, name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  Wait();
  return g_base->xAccess(g_base, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_base->xFullPathname(g_base, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs*, void* lib, const char* name))(void) { return g_base->xDlSym(g_base, lib, name); }
void DlClose(sqlite3_vfs*, void* lib) { g_base->xDlClose(g_base, lib); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

// Returns the name to give sqlite3_open_v2, or null when there is no default VFS or registration
// fails. The first successful call fixes the delay: after 500, a call with 2000 returns the same
// name and the delay stays 500.
const char* DelayedSqliteVfs(std::uint32_t micros) {
  static const char* const kName = "delayed";
  if (g_base != nullptr) return kName;
  g_base = sqlite3_vfs_find(nullptr);
  if (g_base == nullptr) return nullptr;
  g_micros = micros;
  g_methods = sqlite3_io_methods{};
  g_methods.iVersion = 1;  // no shared memory: the rollback journal only
  g_methods.xClose = Close;
  g_methods.xRead = Read;
  g_methods.xWrite = Write;
  g_methods.xTruncate = Truncate;
  g_methods.xSync = Sync;
  g_methods.xFileSize = FileSize;
  g_methods.xLock = Lock;
  g_methods.xUnlock = Unlock;
  g_methods.xCheckReservedLock = CheckReservedLock;
  g_methods.xFileControl = FileControl;
  g_methods.xSectorSize = SectorSize;
  g_methods.xDeviceCharacteristics = DeviceCharacteristics;
  g_vfs = sqlite3_vfs{};
  // Version 2 is the first in which SQLite looks at xCurrentTimeInt64.
  g_vfs.iVersion = 2;
  // SQLite allocates this many bytes per file, so it must cover both parts: with a header of 8 and
  // a base size of 120, it is 128 and the inner file starts at byte 8.
  g_vfs.szOsFile = static_cast<int>(sizeof(DelayedFile)) + g_base->szOsFile;
  g_vfs.mxPathname = g_base->mxPathname;
  g_vfs.zName = kName;
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  g_vfs.xDlOpen = DlOpen;
  g_vfs.xDlError = DlError;
  g_vfs.xDlSym = DlSym;
  g_vfs.xDlClose = DlClose;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = Sleep;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = GetLastError;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  // The 0 keeps the default VFS as it was, so connections that name no VFS run without the delay.
  if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) {
    // Lets a later call try again instead of returning a name that was never registered.
    g_base = nullptr;
    return nullptr;
  }
  return kName;
}

}  // namespace dbv::bench
