// The layout of a journal record, which the journal, the tools and the
// verifier share; it depends on nothing but the standard library and the
// file format's own layouts.
//
// A journal is a chain of records at consecutive offsets from 0, each the
// writes of one operation. Every record of a chain carries the chain's salt
// and the next sequence number, so that a record left beyond the end of the
// chain by an earlier, longer one never counts as part of it. Each record is
// stamped with the file it was written against (its name, its header and
// size before and after the operation, and a fingerprint of every piece of
// the file's bytes that its runs overwrite), so that a chain is applied only
// to a file that stands where the chain left it, never to a restored copy or
// to a file that another program has written since:
//   offset width field
//    0      8    magic "DBVJRNL4"; zeros in the first record: no chain;
//                "DBVJRNLA" in the first record: recovery found the chain
//                fitting the file and has begun to apply it
//    8      8    salt of the chain
//   16      4    sequence number, 0 for the record at offset 0
//   20      4    body length B
//   24      4    number of extents
//   28      2    name length N
//   30      1    commit mode (CommitMode, journal_record.h)
//   31      1    flags: 1 = once applied, the file is cut to its size after
//                the record (a record that puts an operation back)
//   32      8    checksum of bytes 8 to 31 and 40 to the record's end
//   40      4    the file's size before the operation
//   44      4    the file's size after it
//   48      8    fingerprint of the file's bytes 0 to 85 before the operation
//   56      8    the same after it
//   64      N    the file's name, upper case, without its directory
//   64+N    B    body: extents, each u32 offset, u32 length, then the bytes
//   64+N+B  4    number of pieces P
//   68+N+B 8P    the pieces' fingerprints, u64 each: the bytes the extents
//                overwrite (those below the size before the operation), cut
//                where a sector of kPiece bytes of the file ends, in file
//                order, each leaving out the bytes that the chain's record
//                before this one wrote; P = 0 in a record not fingerprinted
//                (one that puts an operation back), applied on its stamp alone
// Records of the two previous releases' forms are still read, so that what a
// crashed writer of those releases left is healed: "DBVJRNL3" is the form
// above without the pieces' fingerprints (the checksum ends with the body,
// and is the slower sum of the earlier forms);
// "DBVJRNL2" has bytes 28 to 31 zero and no stamp (bytes 40 to 63 + N absent:
// the body follows at 40, and the checksum covers bytes 8 to 31 and the body).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/header.h"

namespace dbv::journal {

// The offsets of the table above.
namespace layout {
inline constexpr char kMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '4'};
inline constexpr char kApplyingMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', 'A'};
inline constexpr char kUnpiecedMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '3'};  // stamped, without pieces
inline constexpr char kChainMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '2'};     // the unstamped form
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
inline constexpr std::size_t kPieceCount = 4;  // u32, after the body
inline constexpr std::size_t kPieceSum = 8;    // one piece's fingerprint
}  // namespace layout

// The bytes at the start of a file that its stamp fingerprints: its header.
inline constexpr std::uint32_t kStampedHeader = format::hdr::kSize;

// The overwritten bytes are fingerprinted in pieces that never cross the end
// of a sector: a disk that loses power keeps each sector whole, in one of its
// versions, so that a piece holds either the bytes it had before the record
// or what a record of the chain wrote there.
inline constexpr std::uint32_t kPiece = 512;

// The end of the piece that begins at `offset`, the run ending at `end`.
inline constexpr std::uint32_t piece_end(std::uint32_t offset, std::uint32_t end) {
  const std::uint64_t sector_end = (std::uint64_t{offset} / kPiece + 1) * kPiece;
  return sector_end < end ? static_cast<std::uint32_t>(sector_end) : end;
}

}  // namespace dbv::journal
