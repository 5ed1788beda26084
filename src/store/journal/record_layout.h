// The layout of a journal record, which the journal, the tools and the
// verifier share; it depends on nothing but the standard library and the
// file format's own layouts.
//
// A journal is a chain of records at consecutive offsets from 0, each the
// writes of one operation. Every record of a chain carries the chain's salt
// and the next sequence number, so that a record left beyond the end of the
// chain by an earlier, longer one never counts as part of it. Each record is
// stamped with the file it was written against (its name, and its header and
// size before and after the operation), so that a chain is applied only to a
// file that stands where the chain left it, never to a restored copy or to a
// file that another program has written since:
//   offset width field
//    0      8    magic "DBVJRNL3"; zeros in the first record: no chain
//    8      8    salt of the chain
//   16      4    sequence number, 0 for the record at offset 0
//   20      4    body length B
//   24      4    number of extents
//   28      2    name length N
//   30      1    commit mode (CommitMode, journal_record.h)
//   31      1    flags: 1 = once applied, the file is cut to its size after
//                the record (a record that puts an operation back)
//   32      8    checksum of bytes 8 to 31, 40 to 63 + N and the body
//   40      4    the file's size before the operation
//   44      4    the file's size after it
//   48      8    fingerprint of the file's bytes 0 to 85 before the operation
//   56      8    the same after it
//   64      N    the file's name, upper case, without its directory
//   64+N    B    body: extents, each u32 offset, u32 length, then the bytes
// Records of the previous release's form are still read, so that what a
// crashed writer of that release left is healed: the magic "DBVJRNL2", bytes
// 28 to 31 zero, no stamp (bytes 40 to 63 + N absent: the body follows at 40,
// and the checksum covers bytes 8 to 31 and the body).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/header.h"

namespace dbv::journal {

// The offsets of the table above.
namespace layout {
inline constexpr char kMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '3'};
inline constexpr char kChainMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '2'};  // the unstamped form
inline constexpr std::size_t kMagicSize = 8;
// The bytes every form's magic starts with: a journal holding none is spent.
inline constexpr std::size_t kMagicStem = 7;
inline constexpr std::size_t kSaltAt = 8;
inline constexpr std::size_t kSequenceAt = 16;
inline constexpr std::size_t kBodyLengthAt = 20;
inline constexpr std::size_t kExtentCountAt = 24;
inline constexpr std::size_t kNameLengthAt = 28;  // u16
inline constexpr std::size_t kModeAt = 30;
inline constexpr std::size_t kFlagsAt = 31;
inline constexpr std::size_t kChecksumAt = 32;
inline constexpr std::size_t kChainHead = 40;  // the unstamped form's head; its body follows
inline constexpr std::size_t kSizeBeforeAt = 40;
inline constexpr std::size_t kSizeAfterAt = 44;
inline constexpr std::size_t kHeaderBeforeAt = 48;
inline constexpr std::size_t kHeaderAfterAt = 56;
inline constexpr std::size_t kNameAt = 64;  // the stamped head ends here; the name, then the body
inline constexpr std::uint8_t kCutFlag = 1;
inline constexpr std::size_t kExtentHead = 8;  // u32 offset, u32 length, then the bytes
}  // namespace layout

// The bytes at the start of a file that its stamp fingerprints: its header.
inline constexpr std::uint32_t kStampedHeader = format::hdr::kSize;

}  // namespace dbv::journal
