// The records of the redo journal beside a file (see JournalFiles::journal_path
// for its name), and the byte runs they carry.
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
//   30      1    commit mode (CommitMode)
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
// and the checksum covers bytes 8 to 31 and the body). The layout depends on nothing but the standard library, so that the
// tools and the verifier read journals through the same definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

// Byte runs by file offset: non-overlapping and non-adjacent.
using Extents = std::map<std::uint32_t, std::string>;

// Lays `count` bytes at `offset` over the runs, merging what they touch.
void overlay(Extents& extents, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);

// How the operation of a record was made durable.
enum class CommitMode : std::uint8_t {
  kFile = 0,         // its record, then the file itself: the file alone holds it
  kJournalOnly = 1,  // its record alone: the file may lack it until the chain is applied
  kNone = 2,         // nothing: commit was off
};
// A short name for each mode, as the tools print it.
const char* commit_mode_name(CommitMode mode);

// The bytes at the start of a file that its stamp fingerprints.
inline constexpr std::uint32_t kStampedHeader = 86;
// The fingerprint of a file's first kStampedHeader bytes, `bytes` holding
// `count` of them (a shorter file reads as zeros beyond its end).
std::uint64_t header_fingerprint(const std::uint8_t* bytes, std::size_t count);

// The file a record was written against.
struct Stamp {
  std::string name;  // upper case, without the directory
  std::uint32_t size_before = 0;
  std::uint32_t size_after = 0;
  std::uint64_t header_before = 0;
  std::uint64_t header_after = 0;
  CommitMode mode = CommitMode::kFile;
  bool cut = false;  // the file is cut to size_after once the record is applied
};

// One record as the journal holds it: its writes and, unless it is of an
// earlier form, its stamp.
struct Record {
  Extents extents;
  bool stamped = false;
  Stamp stamp;
};

// The record of an operation's extents, as record `sequence` of chain `salt`;
// a stamp without a name gives a record of the unstamped "DBVJRNL2" form.
std::string encode_journal(const Extents& extents, std::uint64_t salt = 1, std::uint32_t sequence = 0,
                           const Stamp& stamp = {});
// As encode_journal, into `record` (its storage is reused).
void encode_journal_into(const Extents& extents, std::uint64_t salt, std::uint32_t sequence, const Stamp& stamp,
                         std::string* record);

// The extents of a complete record of any form at the start of `bytes`;
// false for a torn, invalidated or foreign one.
bool decode_journal(std::string_view bytes, Extents* extents);

// The chain a journal's bytes hold, record by record, in the order they are
// to be applied, with their stamps: empty when the first record is torn or
// invalidated. Every reader of a journal goes through this.
std::vector<Record> decode_records(std::string_view journal);

// The same, the writes alone.
std::vector<Extents> decode_chain(std::string_view journal);

// Whether the chain may be applied to a file named `name` (any case, with or
// without its directory) whose first bytes have the fingerprint `header` and
// whose size is `size`: its name is the chain's, its header is one the chain
// left at the end of one of its records or found at the start of one, and
// its size lies between the least and the greatest the chain saw. A chain of
// an earlier form, unstamped, is taken as it is.
bool chain_fits(const std::vector<Record>& chain, std::string_view name, std::uint64_t header, std::uint32_t size);

// The bytes of a journal's whole chain laid over one another, later records
// over earlier ones: what the file holds once the chain is applied.
Extents chain_result(const std::vector<Extents>& chain);
Extents chain_result(const std::vector<Record>& chain);

// The name a stamp carries for a file's path: its last component, upper case.
std::string stamp_name(std::string_view path);

}  // namespace dbv::journal
