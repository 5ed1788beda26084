// The 86-byte DBV header at offset 0 of every file. The store keeps an image
// of it per area (the area slot), with exactly the same layout, so the fields
// marked "in memory" mean something only there; on disk they hold what the
// last writer's slot held.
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
// never replaces the reader's own share_mode. Every program that writes a
// shared file takes a lock on the header's bytes first.
#pragma once

#include <cstdint>

namespace dbv::format::hdr {

inline constexpr std::uint32_t kSize = 86;
inline constexpr std::uint32_t kReadSize = 84;
inline constexpr std::uint32_t kLockRegion = kSize;  // the header lock: bytes 0 to 85
inline constexpr std::uint32_t kSignature = 0x0000FADC;
inline constexpr std::uint8_t kSignatureBytes[4] = {0xDC, 0xFA, 0x00, 0x00};
inline constexpr int kReserved4 = 4;
inline constexpr int kReserved13 = 13;
inline constexpr int kHandle = 14;
inline constexpr int kAlias = 16;
inline constexpr int kAliasRoom = 10;
inline constexpr int kAliasWidth = kAliasRoom + 1;  // with its NUL
inline constexpr int kFileName = 27;
inline constexpr int kFileNameRoom = 12;
inline constexpr int kFileNameWidth = kFileNameRoom + 1;
inline constexpr int kHeight = 40;
inline constexpr int kFreeNodeHead = 42;
inline constexpr int kDirty = 46;
inline constexpr int kPath = 48;
inline constexpr int kPathSlot = 6;
inline constexpr int kPathIndex = 4;  // within a path slot, after path_offset
inline constexpr int kMaxLevels = 5;
inline constexpr int kFileLock = 82;
inline constexpr int kShareMode = 84;
inline constexpr std::int16_t kFileLocked = 64;
inline constexpr std::int16_t kShareExclusive = 16;
inline constexpr std::int16_t kShareShared = 64;
inline constexpr std::int32_t kFirstRoot = 86;  // a new file's root node, right after the header
// Offsets in the header, the tree and the pointers are signed 32-bit numbers:
// no byte of a file lies at 2^31 - 1 or beyond.
inline constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

static_assert(kPath + kPathSlot * kMaxLevels <= kFileLock && kShareMode + 2 == static_cast<int>(kSize));
static_assert(kAlias + kAliasWidth == kFileName && kFileName + kFileNameWidth == kHeight);

// The descent path slot of `level`. REQUIRES: 0 <= level < kMaxLevels.
constexpr int path_slot(int level) { return kPath + kPathSlot * level; }

}  // namespace dbv::format::hdr
