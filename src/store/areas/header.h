// The area slot: the store's in-memory image of a file's DBV header, in the
// header's own layout (its offset table is in format/header.h; the fields it
// marks "in memory" are live only here).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/header.h"
#include "store/state/bytes.h"

namespace dbv::store {

namespace hdr = format::hdr;

// A view of 86 header bytes (an area slot, or a header image being built).
class SlotView {
 public:
  explicit SlotView(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t* bytes() const { return p_; }

  bool signature_ok() const { return load_u32(p_) == hdr::kSignature; }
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
  std::int32_t path_offset(int level) const { return load_i32(p_ + hdr::path_slot(level)); }
  void set_path_offset(int level, std::int32_t v) const { store_i32(p_ + hdr::path_slot(level), v); }
  std::int16_t path_index(int level) const { return load_i16(p_ + hdr::path_slot(level) + hdr::kPathIndex); }
  void set_path_index(int level, std::int16_t v) const { store_i16(p_ + hdr::path_slot(level) + hdr::kPathIndex, v); }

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
