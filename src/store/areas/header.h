// The 86-byte DBV header at offset 0 of every file, and its in-memory image,
// the area slot, which has exactly the same layout.
//
//   offset width field            meaning
//    0      4    signature        0x0000FADC: DC FA 00 00
//    4      2    reserved         1 in a new file
//    6      2    reserved         0
//    8      4    reserved         0
//   12      1    reserved         not significant
//   13      1    reserved         2
//   14      2    handle           in memory: DOS handle, -1 = area closed
//   16     11    alias            upper case, NUL-terminated, at most 10 characters
//   27     13    file_name        upper case, NUL-terminated, at most 12 characters
//   40      2    height           levels of the free-space tree, 1 to 5
//   42      4    free_node_head   most recently freed tree node, 0 = none
//   46      1    dirty            in memory: the slot differs from the file; 0 on disk
//   47      1    reserved
//   48     30    descent path     5 x (int32 path_offset, int16 path_index), one per level;
//                                 the slot of level height - 1 holds the root node's offset
//   78      4    reserved
//   82      2    file_lock        in memory: 64 while a whole-file lock is held
//   84      2    share_mode       in memory: 16 exclusive, 64 shared
//
// The header is written as all 86 bytes and read as its first 84, so a read
// never replaces the reader's own share_mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/state/bytes.h"

namespace dbv::store {

namespace hdr {
inline constexpr std::uint32_t kSize = 86;
inline constexpr std::uint32_t kReadSize = 84;
inline constexpr std::uint32_t kSignature = 0x0000FADC;
inline constexpr int kHandle = 14;
inline constexpr int kAlias = 16;
inline constexpr int kAliasRoom = 10;
inline constexpr int kFileName = 27;
inline constexpr int kFileNameRoom = 12;
inline constexpr int kHeight = 40;
inline constexpr int kFreeNodeHead = 42;
inline constexpr int kDirty = 46;
inline constexpr int kPath = 48;
inline constexpr int kPathSlot = 6;
inline constexpr int kMaxLevels = 5;
inline constexpr int kFileLock = 82;
inline constexpr int kShareMode = 84;
inline constexpr std::int16_t kFileLocked = 64;
inline constexpr std::int16_t kShareExclusive = 16;
inline constexpr std::int16_t kShareShared = 64;
inline constexpr std::int32_t kFirstRoot = 86;  // offset of a new file's root node
}  // namespace hdr

// A view of 86 header bytes (an area slot, or a header image being built).
class SlotView {
 public:
  explicit SlotView(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t* bytes() const { return p_; }

  bool signature_ok() const { return load_u16(p_) == 0xFADC && load_u16(p_ + 2) == 0; }
  std::uint32_t signature() const { return load_u32(p_); }

  std::int16_t handle() const { return load_i16(p_ + hdr::kHandle); }
  void set_handle(std::int16_t h) const { store_i16(p_ + hdr::kHandle, h); }
  bool open() const { return handle() != -1; }

  // The NUL-terminated text fields.
  std::string alias() const { return text(hdr::kAlias, hdr::kAliasRoom); }
  void set_alias(std::string_view s) const { set_text(hdr::kAlias, hdr::kAliasRoom, s); }
  std::string file_name() const { return text(hdr::kFileName, hdr::kFileNameRoom); }
  void set_file_name(std::string_view s) const { set_text(hdr::kFileName, hdr::kFileNameRoom, s); }

  std::int16_t height() const { return load_i16(p_ + hdr::kHeight); }
  void set_height(std::int16_t h) const { store_i16(p_ + hdr::kHeight, h); }
  std::int32_t free_node_head() const { return load_i32(p_ + hdr::kFreeNodeHead); }
  void set_free_node_head(std::int32_t v) const { store_i32(p_ + hdr::kFreeNodeHead, v); }
  bool dirty() const { return p_[hdr::kDirty] != 0; }
  void set_dirty(bool d) const { p_[hdr::kDirty] = d ? 1 : 0; }

  // REQUIRES: 0 <= level < hdr::kMaxLevels.
  std::int32_t path_offset(int level) const { return load_i32(p_ + hdr::kPath + hdr::kPathSlot * level); }
  void set_path_offset(int level, std::int32_t v) const {
    store_i32(p_ + hdr::kPath + hdr::kPathSlot * level, v);
  }
  std::int16_t path_index(int level) const {
    return load_i16(p_ + hdr::kPath + hdr::kPathSlot * level + 4);
  }
  void set_path_index(int level, std::int16_t v) const {
    store_i16(p_ + hdr::kPath + hdr::kPathSlot * level + 4, v);
  }

  std::int16_t file_lock() const { return load_i16(p_ + hdr::kFileLock); }
  void set_file_lock(std::int16_t v) const { store_i16(p_ + hdr::kFileLock, v); }
  std::int16_t share_mode() const { return load_i16(p_ + hdr::kShareMode); }
  void set_share_mode(std::int16_t v) const { store_i16(p_ + hdr::kShareMode, v); }

 private:
  std::string text(int at, int room) const {
    std::string s;
    for (int i = 0; i < room && p_[at + i] != 0; ++i) s.push_back(static_cast<char>(p_[at + i]));
    return s;
  }
  // Copies at most `room` characters and a NUL.
  void set_text(int at, int room, std::string_view s) const {
    int i = 0;
    for (; i < room && i < static_cast<int>(s.size()); ++i) p_[at + i] = static_cast<std::uint8_t>(s[i]);
    p_[at + i] = 0;
  }

  std::uint8_t* p_;
};

}  // namespace dbv::store
