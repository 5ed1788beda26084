// Helpers that reach past the store: a file's bytes, host memory, time.
//
// The file helpers use the operating system directly rather than the store's
// file services, so a script sees the bytes as they are on disk even while
// the store holds the file open and locked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "script/builtins.h"

namespace dbv::script {

namespace {

// Hexadecimal of more bytes than this would pass the string limit.
constexpr std::int64_t kMaxHexBytes = kMaxStringLength / 2;
// File offsets are 32-bit in the store's files; a script writing far beyond
// would only make a huge sparse file.
constexpr std::int64_t kMaxOffset = INT64_C(0xFFFFFFFF);

std::string path_of(const CallArguments& args) {
  const std::string& written = args.text(1);
  return args.host.resolve_path ? args.host.resolve_path(written) : written;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Item filehex(const CallArguments& args) {
  std::string path = path_of(args);
  std::int64_t offset = args.whole(2);
  std::int64_t count = std::min(args.whole(3), kMaxHexBytes);
  if (offset < 0 || offset > kMaxOffset || count <= 0) return Item::Character("");
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Item::Character("");
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < done; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return Item::Character(std::move(out));
}

Item filesize(const CallArguments& args) {
  struct stat st {};
  if (::stat(path_of(args).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Item::Integer(-1);
  return Item::Integer(static_cast<std::int64_t>(st.st_size));
}

Item ferase(const CallArguments& args) {
  return Item::Integer(::unlink(path_of(args).c_str()) == 0 ? 0 : -1);
}

Item fileput(const CallArguments& args) {
  std::string path = path_of(args);
  std::int64_t offset = args.whole(2);
  const std::string& bytes = args.text(3);
  if (offset < 0 || offset > kMaxOffset) return Item::Integer(-1);
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Item::Integer(-1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n <= 0) return Item::Integer(-1);
    done += static_cast<std::size_t>(n);
  }
  return Item::Integer(static_cast<std::int64_t>(done));
}

Memory& memory_of(const CallArguments& args) {
  if (args.host.memory == nullptr) args.fail("no host memory");
  return *args.host.memory;
}

// Addresses are 32-bit; a number outside that range designates no byte.
bool address_of(const CallArguments& args, std::uint32_t* address) {
  std::int64_t a = args.whole(1);
  if (a < 0 || a > INT64_C(0xFFFFFFFF)) return false;
  *address = static_cast<std::uint32_t>(a);
  return true;
}

Item memalloc(const CallArguments& args) {
  Memory& memory = memory_of(args);
  std::int64_t n = args.whole(1);
  if (n < 0 || n > static_cast<std::int64_t>(Memory::kMaxBlock)) return Item::Integer(0);
  return Item::Integer(memory.allocate(static_cast<std::size_t>(n)));
}

Item memwrite(const CallArguments& args) {
  Memory& memory = memory_of(args);
  const std::string& bytes = args.text(2);
  std::uint32_t address = 0;
  std::uint8_t* target = address_of(args, &address) ? memory.resolve(address, bytes.size()) : nullptr;
  if (target == nullptr) return Item::Logical(false);
  std::memcpy(target, bytes.data(), bytes.size());
  return Item::Logical(true);
}

Item memread(const CallArguments& args) {
  Memory& memory = memory_of(args);
  std::int64_t n = std::min(args.whole(2), static_cast<std::int64_t>(kMaxStringLength));
  std::uint32_t address = 0;
  if (n <= 0 || !address_of(args, &address)) return Item::Character("");
  const std::uint8_t* source = memory.resolve(address, static_cast<std::size_t>(n));
  if (source == nullptr) return Item::Character("");
  return Item::Character(std::string(reinterpret_cast<const char*>(source), static_cast<std::size_t>(n)));
}

Item memfree(const CallArguments& args) {
  Memory& memory = memory_of(args);
  std::uint32_t address = 0;
  return Item::Logical(address_of(args, &address) && memory.release(address));
}

Item sleep(const CallArguments& args) {
  std::int64_t ms = args.whole(1);
  if (ms > 0 && args.host.sleep) args.host.sleep(ms);
  return Item();
}

}  // namespace

const std::vector<BuiltinEntry>& host_builtins() {
  static const std::vector<BuiltinEntry> table = {
      {"FILEHEX", filehex},   {"FILESIZE", filesize}, {"FERASE", ferase},   {"FILEPUT", fileput},
      {"MEMALLOC", memalloc}, {"MEMWRITE", memwrite}, {"MEMREAD", memread}, {"MEMFREE", memfree},
      {"SLEEP", sleep},
  };
  return table;
}

}  // namespace dbv::script
