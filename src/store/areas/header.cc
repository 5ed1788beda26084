// New DBV files, header writes, and the names derived from a path.
//
// A new file is 1108 bytes:
//   offset length content
//    0      86    the header (signature, reserved 1, 0, 0, byte 13 = 2, handle,
//                 alias, file_name, height 1, descent path slot 0 = (86, -1))
//    86     14    the first root node's header: next_free 0, marker 1, kind 11,
//                 self_offset 86, count 1, level 0
//   100     12    the sentinel entry: size 0x7FFFFFFF, offset 0, link 0
//   112    996    filler 0x44
#include <cstring>

#include "store/areas/areas.h"
#include "store/entries.h"

namespace dbv::store {

namespace {
constexpr std::uint32_t kNewFileSize = hdr::kFirstRoot + node::kImageSize;
constexpr std::uint8_t kNewFileFill = 0x44;

bool is_directory_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string default_extension(std::string_view name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    if (is_directory_separator(name[i])) break;
    if (name[i] == '.') return std::string(name);
  }
  return std::string(name) + ".DBV";
}

std::string derive_name(std::string_view path, char stop) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_directory_separator(path[i]) || path[i] == ':') start = i + 1;
  }
  std::string name;
  for (std::size_t i = start; i < path.size() && name.size() < 12; ++i) {
    char c = path[i];
    if (c == '\0' || c == stop || c == ' ') break;
    name.push_back(static_cast<char>(fold_upper(static_cast<std::uint8_t>(c))));
  }
  return name;
}

std::string new_file_image(std::string_view path, std::int16_t handle) {
  std::string image(kNewFileSize, static_cast<char>(kNewFileFill));
  auto* p = reinterpret_cast<std::uint8_t*>(image.data());
  std::memset(p, 0, hdr::kSize);
  SlotView header(p);
  store_u32(p, hdr::kSignature);
  store_i16(p + hdr::kReserved4, 1);
  p[hdr::kReserved13] = 2;
  header.set_handle(handle);
  header.set_alias(derive_name(path, '.').substr(0, hdr::kAliasRoom));
  header.set_file_name(derive_name(path, ' '));
  header.set_height(1);
  header.set_path_offset(0, hdr::kFirstRoot);
  header.set_path_index(0, -1);

  std::uint8_t* root = p + hdr::kFirstRoot;
  std::memset(root, 0, node::kHeaderSize + node::kEntrySize);
  root[node::kMarker] = node::kMarkerValue;
  root[node::kKind] = node::kKindLive;
  store_i32(root + node::kSelfOffset, hdr::kFirstRoot);
  store_i16(root + node::kCount, 1);  // the sentinel
  store_i32(root + node::entry_at(0) + node::kEntryKeySize, node::kSentinelSize);
  return image;
}

namespace {
int write_new_file(Core& core, std::string_view path, int& handle);
}  // namespace

int create_dbv_file(Core& core, std::string_view path) {
  int handle = 0;
  if (int e = core.files.create(path, &handle)) {
    core.set_error(err::kCreate + 10 * e);
    return -1;
  }
  try {
    return write_new_file(core, path, handle);
  } catch (...) {
    if (handle > 0) (void)core.files.close(handle);  // failing already
    throw;
  }
}

namespace {
// The image written through the new file's handle, which is 0 once closed.
int write_new_file(Core& core, std::string_view path, int& handle) {
  (void)core.files.close(handle);  // nothing written through it yet
  handle = 0;
  if (int e = core.files.open(path, dos::kReadWrite | dos::kDenyNone, &handle)) {
    core.set_error(err::kReopenCreated + 10 * e);
    return -1;
  }
  std::string image = new_file_image(path, static_cast<std::int16_t>(handle));
  // The image comes from host memory, as every buffer of the store does, so an
  // exhausted pool is reported rather than raised.
  std::uint32_t address = core.memory.allocate(kNewFileSize);
  if (address == 0) {
    core.set_error(err::kNewFileMemory);
    (void)core.files.close(handle);  // failing already
    return -1;
  }
  std::uint8_t* buffer = core.memory.resolve(address, kNewFileSize);
  std::memcpy(buffer, image.data(), kNewFileSize);
  std::uint32_t done = 0;
  int e = core.files.write_at(handle, 0, buffer, kNewFileSize, &done);
  core.memory.release(address);
  // The image and the new name are made durable before anything relies on
  // them: a journal record applied after a power failure to a file that came
  // back empty, or not at all, would leave no tree to hold it.
  if (done == kNewFileSize && e == dos::kOk) e = core.files.commit(handle);
  if (e == dos::kOk) e = core.files.commit_directory(path);
  if (done < kNewFileSize || e != dos::kOk) {
    core.set_error(err::kWriteNewFile + 10 * e);
    (void)core.files.close(handle);  // failing already
    return -1;
  }
  // A close can still tell of bytes that never reached the file.
  const int closing = handle;
  handle = 0;
  if (int e = core.files.close(closing)) {
    core.set_error(err::kWriteNewFile + 10 * e);
    return -1;
  }
  return 0;
}
}  // namespace

void write_header(Core& core, int area) {
  SlotView slot = core.slot(area);
  slot.set_dirty(false);
  // The header of an operation that failed a read is read again, not written.
  if (core.structure_read_failed) return;
  auto known = core.header_on_file.find(slot.handle());
  if (known != core.header_on_file.end() && std::memcmp(known->second.data(), slot.bytes(), hdr::kSize) == 0) return;
  std::uint32_t done = 0;
  int e = core.files.write_at(slot.handle(), 0, slot.bytes(), hdr::kSize, &done);
  core.note_structure_write(e, done, hdr::kSize);
  if (e != 0 || done != hdr::kSize) {
    core.header_on_file.erase(slot.handle());
    return;
  }
  std::memcpy(core.header_on_file[slot.handle()].data(), slot.bytes(), hdr::kSize);
}

void v_newfile(Core& core, Frame& frame) {
  core.st.last_error = 0;
  if (!frame.is_character(1)) {
    core.set_error(err::kNameNotCharacter);
    frame.return_integer(-1);
    return;
  }
  frame.return_integer(create_dbv_file(core, until_nul(frame.text(1))));
}

}  // namespace dbv::store
