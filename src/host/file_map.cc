#include "host/file_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace dbv::host {

namespace {

using MapCall = void* (*)(void*, size_t, int, int, int, off_t);
using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);

// One per map open in the process. The handler reads them without a lock:
// every field is a lock-free atomic, and `base` is set last and cleared
// first, so that a slot the handler sees in use is whole.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> base{0};  // 0: no map
  std::atomic<bool> faulted{false};
  std::atomic<MapCall> map_zeros{nullptr};  // the mmap of the map's own table
  std::atomic<int> protection{PROT_READ};   // the map's, which its page of zeros takes too
};
// As many as one file layer has handles; past them a handle reads through its cache.
constexpr int kSlots = 1024;
std::array<Slot, kSlots> slots;

std::atomic<std::uint64_t> faults{0};
std::atomic<std::uintptr_t> page_size{0};
std::atomic<SigactionCall> set_action{nullptr};
struct sigaction previous {};  // written once, before the handler can run
bool installed = false;
std::once_flag install_once;

// File systems on which a cut made by another machine or a user-space driver
// may reach the map as stale pages or an error of the driver's own rather than
// as a fault; their files are read with pread.
bool remote(std::uint64_t type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default: return false;
  }
}

// What the process would have done without the store's handler.
void pass_on(int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault meets it when the instruction runs again
  // (an ignored fault kills all the same), a signal sent once this returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  set_action.load(std::memory_order_acquire)(signal, &fallback, nullptr);
  if (info->si_code <= 0) raise(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
  // si_code > 0: raised by the fault itself, so that si_addr is where it was.
  if (info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t page = page_size.load(std::memory_order_relaxed);
    for (Slot& slot : slots) {
      const std::uintptr_t base = slot.base.load(std::memory_order_acquire);
      if (base == 0 || at < base || at - base >= FileMap::kSpan) continue;
      void* const faulting = reinterpret_cast<void*>(at & ~(page - 1));
      const MapCall map_zeros = slot.map_zeros.load(std::memory_order_acquire);
      // Writable where the map is, so that a copy into it runs on as well.
      const int protection = slot.protection.load(std::memory_order_relaxed);
      if (map_zeros(faulting, page, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
      slot.faulted.store(true, std::memory_order_release);
      faults.fetch_add(1, std::memory_order_relaxed);
      return;  // the copy goes on over the zeros
    }
  }
  pass_on(signal, info, context);
}

bool install(Syscalls& sys) {
  std::call_once(install_once, [&] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    page_size.store(static_cast<std::uintptr_t>(page), std::memory_order_relaxed);
    set_action.store(sys.table.sigaction, std::memory_order_release);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The handler before is read first: once this one is in, a fault on
    // another thread may pass on to it at any moment.
    installed = sys.sigaction(SIGBUS, nullptr, &previous) == 0 && sys.sigaction(SIGBUS, &action, nullptr) == 0;
  });
  return installed;
}

int claim() {
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[static_cast<std::size_t>(i)].taken.exchange(true, std::memory_order_acq_rel)) return i;
  }
  return -1;
}

}  // namespace

std::unique_ptr<FileMap> FileMap::Open(Syscalls& sys, int fd, bool writable) {
  if constexpr (sizeof(void*) < 8) {
    return nullptr;  // the file's 2 GiB would not fit beside the program
  } else {
    struct statfs fs {};
    if (sys.fstatfs(fd, &fs) != 0 || remote(static_cast<std::uint64_t>(fs.f_type))) return nullptr;
    if (!install(sys)) return nullptr;
    const int at = claim();
    if (at < 0) return nullptr;
    Slot& slot = slots[static_cast<std::size_t>(at)];
    std::unique_ptr<FileMap> map;
    try {
      map.reset(new FileMap(sys, nullptr, at));
    } catch (const std::bad_alloc&) {
      slot.taken.store(false, std::memory_order_release);
      throw;
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base = sys.mmap(nullptr, kSpan, protection, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
      slot.taken.store(false, std::memory_order_release);
      map->slot_ = -1;
      return nullptr;
    }
    map->base_ = static_cast<std::uint8_t*>(base);
    map->writable_ = writable;
    slot.faulted.store(false, std::memory_order_relaxed);
    slot.protection.store(protection, std::memory_order_relaxed);
    slot.map_zeros.store(sys.table.mmap, std::memory_order_relaxed);
    slot.base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    return map;
  }
}

FileMap::~FileMap() {
  if (slot_ < 0) return;
  Slot& slot = slots[static_cast<std::size_t>(slot_)];
  slot.base.store(0, std::memory_order_release);
  // What was written into the map is in the file's pages already: the unmap
  // gives back address space only, and has nothing to tell.
  (void)sys_.munmap(base_, kSpan);
  slot.taken.store(false, std::memory_order_release);
}

bool FileMap::copy(std::uint32_t offset, void* out, std::uint32_t count) const {
  const Slot& slot = slots[static_cast<std::size_t>(slot_)];
  if (slot.faulted.load(std::memory_order_acquire)) return false;
  std::memcpy(out, base_ + offset, count);
  // The handler runs inside the copy, on this thread: the flag is read after it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return !slot.faulted.load(std::memory_order_acquire);
}

bool FileMap::put(std::uint32_t offset, const void* in, std::uint32_t count) {
  const Slot& slot = slots[static_cast<std::size_t>(slot_)];
  if (slot.faulted.load(std::memory_order_acquire)) return false;
  // A process killed inside a write must leave the file as a killed pwrite
  // does: the sectors before the one being written whole, those after it
  // untouched, which is what recovery knows a record cut short by. A memcpy
  // stores in any order it likes (the tail first, say): the bytes go one
  // sector at a time, in file order, so that only the sector being copied
  // can hold a mixture.
  const auto* from = static_cast<const std::uint8_t*>(in);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t at = offset + done;
    const std::uint32_t n = std::min(count - done, kSector - at % kSector);
    std::memcpy(base_ + at, from + done, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // no store moves past the sector's end
    done += n;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);  // as in copy()
  return !slot.faulted.load(std::memory_order_acquire);
}

std::uint64_t FileMap::faults_caught() { return faults.load(std::memory_order_relaxed); }

}  // namespace dbv::host
