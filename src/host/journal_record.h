// The records of the redo journal beside a file (its name with the extension
// .DBJ), and the byte runs they carry.
//
// A journal is a chain of records at consecutive offsets from 0, each the
// writes of one operation. Every record of a chain carries the chain's salt
// and the next sequence number, so that a record left beyond the end of the
// chain by an earlier, longer one never counts as part of it:
//   offset width field
//    0      8    magic "DBVJRNL2"; zeros in the first record: no chain
//    8      8    salt of the chain
//   16      4    sequence number, 0 for the record at offset 0
//   20      4    body length B
//   24      4    number of extents
//   28      4    zero
//   32      8    checksum of bytes 8 to 31 and the body
//   40      B    body: extents, each u32 offset, u32 length, then the bytes
// A journal of the earlier form, one record with the magic "DBVJRNL1", a
// 24-byte head (magic, length, count, FNV-1a 64 of the body) and the same body,
// is still read, so that what a crashed writer of that form left is healed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dbv::host {

// Byte runs by file offset: non-overlapping and non-adjacent.
using Extents = std::map<std::uint32_t, std::string>;

// Lays `count` bytes at `offset` over the runs, merging what they touch.
void overlay(Extents& extents, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);

// The record of an operation's extents, as record `sequence` of chain `salt`.
std::string encode_journal(const Extents& extents, std::uint64_t salt = 1, std::uint32_t sequence = 0);
// As encode_journal, into `record` (its storage is reused).
void encode_journal_into(const Extents& extents, std::uint64_t salt, std::uint32_t sequence, std::string* record);

// The extents of a complete record of either form at the start of `bytes`;
// false for a torn, invalidated or foreign one.
bool decode_journal(std::string_view bytes, Extents* extents);

// The chain a journal's bytes hold, record by record, in the order they are
// to be applied: empty when the first record is torn or invalidated.
std::vector<Extents> decode_chain(std::string_view journal);

// The bytes of a journal's whole chain laid over one another, later records
// over earlier ones: what the file holds once the chain is applied.
Extents chain_result(const std::vector<Extents>& chain);

}  // namespace dbv::host
