// Helpers that reach past the store: a file's bytes, host memory, time.
//
// The file helpers go through the store's file services with handles that no
// share mode refuses, so a script sees and changes a file's bytes even while
// the store holds it open and locked; the services then make the store's own
// handles forget what they kept of the file.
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

Files& files_of(const CallArguments& args) {
  if (args.host.files == nullptr) args.fail("no file services");
  return *args.host.files;
}

// A handle of the helpers' own, closed when it goes.
class Opened {
 public:
  Opened(Files& files, const std::string& path, bool write) : files_(files) {
    const int mode = (write ? dos::kReadWrite : dos::kReadOnly) | dos::kDenyNone | dos::kBypassShare;
    int e = files_.open(path, mode, &handle_);
    if (e == dos::kFileNotFound && write) {
      // A new file: nobody else can hold it, so the usual create serves.
      e = files_.create(path, &handle_);
    }
    if (e != dos::kOk) handle_ = 0;
  }
  ~Opened() {
    // What a close could report is already known from the transfers.
    if (handle_ != 0) (void)files_.close(handle_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool ok() const { return handle_ != 0; }
  int handle() const { return handle_; }

 private:
  Files& files_;
  int handle_ = 0;
};

Item filehex(const CallArguments& args) {
  std::string path = path_of(args);
  std::int64_t offset = args.whole(2);
  std::int64_t count = std::min(args.whole(3), kMaxHexBytes);
  if (offset < 0 || offset > kMaxOffset || count <= 0) return Item::Character("");
  Opened file(files_of(args), path, false);
  if (!file.ok()) return Item::Character("");
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::uint32_t done = 0;
  if (files_of(args).read_at(file.handle(), static_cast<std::uint32_t>(offset), bytes.data(),
                             static_cast<std::uint32_t>(count), &done) != dos::kOk) {
    done = 0;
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
  Opened file(files_of(args), path_of(args), false);
  std::uint32_t bytes = 0;
  if (!file.ok() || files_of(args).size(file.handle(), &bytes) != dos::kOk) return Item::Integer(-1);
  return Item::Integer(static_cast<std::int64_t>(bytes));
}

Item ferase(const CallArguments& args) {
  return Item::Integer(files_of(args).remove(path_of(args)) == dos::kOk ? 0 : -1);
}

Item fileput(const CallArguments& args) {
  std::string path = path_of(args);
  std::int64_t offset = args.whole(2);
  const std::string& bytes = args.text(3);
  if (offset < 0 || offset > kMaxOffset) return Item::Integer(-1);
  Files& files = files_of(args);
  Opened file(files, path, true);
  if (!file.ok()) return Item::Integer(-1);
  std::uint32_t done = 0;
  const int e = bytes.empty() ? dos::kOk
                              : files.write_at(file.handle(), static_cast<std::uint32_t>(offset), bytes.data(),
                                               static_cast<std::uint32_t>(bytes.size()), &done);
  if (e != dos::kOk || done != bytes.size()) return Item::Integer(-1);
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
      {"FILEHEX", filehex}, {"FILESIZE", filesize}, {"FERASE", ferase},
      {"FILEPUT", fileput}, {"MEMALLOC", memalloc}, {"MEMWRITE", memwrite},
      {"MEMREAD", memread}, {"MEMFREE", memfree},   {"SLEEP", sleep},
  };
  return table;
}

}  // namespace dbv::script
