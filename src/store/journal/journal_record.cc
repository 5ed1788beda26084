/*
 * Turns an operation's writes into journal records and reads them back. overlay merges writes into
 * runs sorted by offset that neither overlap nor touch; encode_journal_into lays the runs out
 * behind a head, and stores the checksum last. decode_records walks a journal from the front and
 * stops at the first record that is incomplete, altered or not next in its chain, so what it
 * returns is a whole prefix. chain_fits then tells whether such a chain belongs to a given file,
 * and chain_result folds it into one set of runs, later records over earlier ones. The sums and
 * the field order are the on-disk format: changing either makes existing journals unreadable.
 */
#include "store/journal/journal_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "format/bytes.h"

namespace dbv::journal {

namespace {

using namespace layout;
using format::load_u16;
using format::load_u32;
using format::load_u64;
using format::store_u16;
using format::store_u32;
using format::store_u64;
constexpr std::size_t kHead = kNameAt;     // the stamped head, then the name
constexpr std::size_t kChecked = kSaltAt;  // the checksum covers the head from here

// Eight bytes a step with a multiply-rotate mix: several times faster than a
// byte-wise hash, and any change of a byte changes the sum.
std::uint64_t checksum(const std::uint8_t* p, std::size_t n, std::uint64_t h) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full;
  auto mix = [&](std::uint64_t w) {
    h ^= w * kP2;
    h = ((h << 31) | (h >> 33)) * kP1;
  };
  std::size_t i = 0;
  // Four words a turn: the same sum with a quarter of the loop's own steps.
  for (; i + 32 <= n; i += 32) {
    mix(load_u64(p + i));
    mix(load_u64(p + i + 8));
    mix(load_u64(p + i + 16));
    mix(load_u64(p + i + 24));
  }
  for (; i + 8 <= n; i += 8) mix(load_u64(p + i));
  // The 0 to 7 bytes left over fill the low end of one word, and the low byte of the length goes
  // into its top byte, which they cannot reach. With n = 13 one whole word is mixed above, five
  // bytes land in bits 0 to 39 and 13 in bits 56 to 63. So a tail of "a" and one of "a" plus a
  // zero byte give different words.
  std::uint64_t last = 0;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t{p[i + k]} << (8 * k);
  mix(last ^ (std::uint64_t{n} << 56));
  h ^= h >> 29;
  h *= kP2;
  return h ^ (h >> 32);
}

// The high and the low half of the 128-bit product, folded into one word.
std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
#else
  // Long multiplication in 32-bit halves, with the same result as the 128-bit branch, so a
  // record's sum does not depend on which branch was built. mid adds three values below 2^32 and
  // cannot overflow; its upper half is the carry into high.
  const std::uint64_t al = a & 0xFFFFFFFFu, ah = a >> 32, bl = b & 0xFFFFFFFFu, bh = b >> 32;
  const std::uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const std::uint64_t low = (mid << 32) | (ll & 0xFFFFFFFFu);
  const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return low ^ high;
#endif
}

// Sixteen bytes a multiply, the running sum mixed into every other word: a
// third fewer instructions a byte than checksum, which the current record
// form and the pieces' fingerprints take since they sum every byte an
// operation overwrites as well as every byte it writes.
std::uint64_t fast_sum(const std::uint8_t* p, std::size_t n, std::uint64_t h) {
  constexpr std::uint64_t kK1 = 0xA0761D6478BD642Full, kK2 = 0xE7037ED1A0B428DBull, kK3 = 0x8EBC6AF09C88C6E3ull;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    h = folded_product(load_u64(p + i) ^ kK1, load_u64(p + i + 8) ^ h) ^
        folded_product(load_u64(p + i + 16) ^ kK2, load_u64(p + i + 24) ^ kK3);
  }
  // Fewer than 32 bytes are left here, so this runs once at most.
  for (; i + 16 <= n; i += 16) h = folded_product(load_u64(p + i) ^ kK1, load_u64(p + i + 8) ^ h);
  // The last bytes in two words that may overlap bytes summed already.
  std::uint64_t a = 0, b = 0;
  // These reads stay inside the n bytes. For n = 20 the loop took bytes 0 to 15, and a and b take
  // 4 to 11 and 12 to 19; for n = 5 they take 0 to 3 and 1 to 4. With n = 0 nothing is read and
  // both stay zero.
  if (n >= 16) {
    a = load_u64(p + n - 16);
    b = load_u64(p + n - 8);
  } else if (n >= 8) {
    a = load_u64(p);
    b = load_u64(p + n - 8);
  } else if (n >= 4) {
    a = load_u32(p);
    b = load_u32(p + n - 4);
  } else if (n > 0) {
    a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[n / 2]} << 8) | p[n - 1];
  }
  h = folded_product(a ^ kK2, b ^ h ^ kK3);
  // The length goes in last, since the overlapping reads alone do not tell inputs of different
  // lengths apart: one byte "a" and two bytes "aa" give the same a and b.
  return folded_product(h ^ kK1, std::uint64_t{n} ^ kK2);
}

// Sums the head from the salt on, the name and stamp if there are any, then the body, each part
// seeding the next. The checksum field is left out, as it cannot cover itself. So is the magic,
// which lets a record's magic change to kApplyingMagic with its sum still valid. The fast flag has
// to agree between writer and reader: set for the pieced form, clear for the two older ones.
std::uint64_t record_sum(const std::uint8_t* record, std::size_t head, std::size_t body_length, bool fast) {
  auto sum = fast ? fast_sum : checksum;
  std::uint64_t h = sum(record + kChecked, kChecksumAt - kChecked, 0x27D4EB2F165667C5ull);
  if (head > kChainHead) h = sum(record + kChainHead, head - kChainHead, h);
  return sum(record + head, body_length, h);
}

// Reads count runs, each an offset, a size and its bytes, and accepts them only if they fill
// length exactly. On false, extents may hold the runs read up to then.
bool decode_body(const std::uint8_t* body, std::uint32_t length, std::uint32_t count, Extents* extents) {
  extents->clear();
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (length - at < kExtentHead) return false;
    std::uint32_t offset = load_u32(body + at);
    std::uint32_t n = load_u32(body + at + 4);
    at += kExtentHead;
    // Comparing with what is left, rather than adding to at, keeps a huge n from wrapping past the
    // check. The second test refuses a run whose end would not fit in 32 bits.
    if (length - at < n || n > UINT32_MAX - offset) return false;
    extents->emplace(offset, std::string(reinterpret_cast<const char*>(body + at), n));
    at += n;
  }
  return at == length;
}

// The forms a record may have, the newest first.
enum class Form { kPieced, kUnpieced, kUnstamped };

std::size_t piece_count(const Extents& extents, std::uint32_t size_before) {
  std::size_t n = 0;
  for_each_piece(extents, size_before, [&](std::uint32_t, std::uint32_t) { ++n; });
  return n;
}

bool magic_is(const std::uint8_t* p, const char* magic) { return std::memcmp(p, magic, kMagicSize) == 0; }

// The record of chain `salt` (any salt when `salt` is 0) at the start of
// `bytes`, in form `form`, with its size; 0 when there is none. Only the
// first record of a chain may be marked as being applied.
std::size_t decode_one(std::string_view bytes, Form form, std::uint64_t* salt, std::uint32_t sequence, Record* record) {
  // The checks go in the order that makes each read possible: a length or count is compared with
  // the bytes at hand before it is used to step forward. On failure salt is unchanged, but record
  // may already hold runs and must not be used.
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const bool stamped = form != Form::kUnstamped;
  std::size_t head = stamped ? kHead : kChainHead;
  if (bytes.size() < head) return 0;
  const bool applying = form == Form::kPieced && sequence == 0 && magic_is(p, kApplyingMagic);
  const char* magic = form == Form::kPieced ? kMagic : form == Form::kUnpieced ? kUnpiecedMagic : kChainMagic;
  if (!applying && !magic_is(p, magic)) return 0;
  if ((*salt != 0 && load_u64(p + kSaltAt) != *salt) || load_u32(p + kSequenceAt) != sequence) return 0;
  // Unknown flag bits make the record unreadable rather than being ignored. An unstamped record
  // has no name, so a nonzero value there rules that form out.
  if (stamped ? (p[kFlagsAt] & ~kCutFlag) != 0 : load_u32(p + kNameLengthAt) != 0) return 0;
  if (stamped) head += load_u16(p + kNameLengthAt);
  std::uint32_t length = load_u32(p + kBodyLengthAt);
  if (bytes.size() < head || bytes.size() - head < length) return 0;
  if (!decode_body(p + head, length, load_u32(p + kExtentCountAt), &record->extents)) return 0;
  std::size_t end = head + length;
  std::uint32_t pieces = 0;
  if (form == Form::kPieced) {
    if (bytes.size() - end < kPieceCount) return 0;
    pieces = load_u32(p + end);
    // Dividing the room left, instead of multiplying the count read from the record, avoids
    // trusting the count before it is known to fit.
    if ((bytes.size() - end - kPieceCount) / kPieceSum < pieces) return 0;
    end += kPieceCount + std::size_t{pieces} * kPieceSum;
  }
  if (record_sum(p, head, end - head, form == Form::kPieced) != load_u64(p + kChecksumAt)) return 0;
  // decode_records passes the same Record again after moving from it, so every field is set anew
  // here; decode_body has already cleared the runs.
  record->stamped = stamped;
  record->stamp = Stamp{};
  record->applying = applying;
  record->pieced = false;
  record->pieces.clear();
  if (stamped) {
    Stamp& st = record->stamp;
    st.mode = static_cast<CommitMode>(p[kModeAt]);
    st.cut = (p[kFlagsAt] & kCutFlag) != 0;
    st.size_before = load_u32(p + kSizeBeforeAt);
    st.size_after = load_u32(p + kSizeAfterAt);
    st.header_before = load_u64(p + kHeaderBeforeAt);
    st.header_after = load_u64(p + kHeaderAfterAt);
    st.name.assign(reinterpret_cast<const char*>(p + kHead), head - kHead);
  }
  // The sums are matched to pieces by position alone, so they are of use only when their number is
  // what the walk over these runs yields. Otherwise the record still counts as valid, just with
  // pieced false and no sums.
  if (form == Form::kPieced && !record->stamp.cut &&
      pieces == piece_count(record->extents, record->stamp.size_before)) {
    record->pieced = true;
    const std::uint8_t* sums = p + head + length + kPieceCount;
    for (std::uint32_t i = 0; i < pieces; ++i) record->pieces.push_back(load_u64(sums + std::size_t{i} * kPieceSum));
  }
  *salt = load_u64(p + kSaltAt);
  return end;
}

}  // namespace

// Gives a map node holding the bytes, reusing a kept node and its string storage where there is
// one. The key can be changed because the node is outside a map at that moment.
Extents::node_type SpareRuns::take(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
  const char* from = reinterpret_cast<const char*>(bytes);
  if (runs_.empty()) {
    Extents one;
    one.emplace(offset, std::string(from, count));
    return one.extract(one.begin());
  }
  Extents::node_type run = std::move(runs_.back());
  runs_.pop_back();
  run.key() = offset;
  run.mapped().assign(from, count);
  return run;
}

// A run is freed instead of kept once kKept are held or when its storage exceeds kLargest, which
// bounds the memory held between uses.
void SpareRuns::keep(Extents::node_type run) noexcept {
  if (runs_.size() < kKept && run.mapped().capacity() <= kLargest) runs_.push_back(std::move(run));
}

// Leaves extents empty, whether or not the runs taken out of it were kept.
void SpareRuns::keep_all(Extents& extents) noexcept {
  while (!extents.empty()) keep(extents.extract(extents.begin()));
}

// Lays new bytes over what extents holds and keeps its rule that runs neither overlap nor touch.
// The caller must see to it that offset + count fits in 32 bits and that bytes does not point into
// the runs, whose storage may move. A null spare means that replaced runs are simply freed.
void overlay(Extents& extents, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, SpareRuns* spare) {
  if (count == 0) return;
  const std::uint32_t end = offset + count;
  // upper_bound finds the first run that begins after offset, so the run before it may still reach
  // the new bytes. The comparison is >= so that a run ending exactly at offset is joined too:
  // "abcd" at 0 and "XYZ" at 4 become one run of seven bytes.
  auto first = extents.upper_bound(offset);
  if (first != extents.begin() && std::prev(first)->first + std::prev(first)->second.size() >= offset) --first;
  auto last = first;
  while (last != extents.end() && last->first <= end) ++last;
  // The runs touched are [first, last); together with the new bytes they
  // make one run. Of them only the first may begin before the new bytes and
  // only the last end after them.
  const char* from = reinterpret_cast<const char*>(bytes);
  auto drop = [&](Extents::iterator from_it) {
    while (from_it != last) {
      // The next iterator is taken first, because extracting or erasing the run invalidates its
      // own.
      auto next = std::next(from_it);
      if (spare != nullptr) {
        spare->keep(extents.extract(from_it));
      } else {
        extents.erase(from_it);
      }
      from_it = next;
    }
  };
  // The part of a run that lies past the new bytes, as a view into that run: it has to be copied
  // before drop gives the run away.
  auto tail_of = [&](Extents::iterator run) -> std::string_view {
    const std::uint32_t run_end = run->first + static_cast<std::uint32_t>(run->second.size());
    if (run_end <= end) return {};
    return std::string_view(run->second).substr(end - run->first);
  };
  if (first != last && first->first <= offset) {
    // Laid into the first run, which keeps its place.
    std::string& run = first->second;
    const std::size_t at = offset - first->first;
    auto tail_run = std::prev(last);
    if (tail_run == first) {
      if (run.size() < at + count) run.resize(at + count);
      std::memcpy(run.data() + at, bytes, count);
      return;
    }
    // More than one run is touched, so the first ends before the new bytes do and loses nothing
    // that is not overwritten. With "abcd" at 0 and "efgh" at 6, "XYZ" at 3 cuts the first to
    // "abc" and gives "abcXYZefgh" at 0.
    run.resize(at);
    run.append(from, count);
    run.append(tail_of(tail_run));
    drop(std::next(first));
    return;
  }
  // No run touched begins at or before offset, so the result needs a node with a new key. With
  // "abcd" at 2, "XYZ" at 1 ends at 4, takes the tail "cd" and becomes "XYZcd" at 1.
  SpareRuns none;
  Extents::node_type made = (spare != nullptr ? spare : &none)->take(offset, bytes, count);
  if (first != last) made.mapped().append(tail_of(std::prev(last)));
  drop(first);
  extents.insert(std::move(made));
}

void encode_journal_into(const Extents& extents, std::uint64_t salt, std::uint32_t sequence, const Stamp& stamp,
                         std::span<const std::uint64_t> pieces, std::string* record) {
  std::size_t length = 0;
  for (const auto& [offset, bytes] : extents) length += kExtentHead + bytes.size();
  // The name's length is stored in 16 bits, so a longer name is cut. An empty name selects the
  // unstamped form, which carries neither stamp nor piece sums: pieces is then ignored.
  const std::size_t name_length = std::min<std::size_t>(stamp.name.size(), 0xFFFF);
  const bool stamped = name_length != 0;
  const std::size_t head = stamped ? kHead + name_length : kChainHead;
  const std::size_t tail = stamped ? kPieceCount + pieces.size() * kPieceSum : 0;
  record->resize(head + length + tail);
  auto* p = reinterpret_cast<std::uint8_t*>(record->data());
  std::memcpy(p, stamped ? kMagic : kChainMagic, kMagicSize);
  store_u64(p + kSaltAt, salt);
  store_u32(p + kSequenceAt, sequence);
  // Counts the runs only; the piece sums behind them have a count of their own, though the
  // checksum covers both.
  store_u32(p + kBodyLengthAt, static_cast<std::uint32_t>(length));
  store_u32(p + kExtentCountAt, static_cast<std::uint32_t>(extents.size()));
  store_u32(p + kNameLengthAt, 0);
  if (stamped) {
    store_u16(p + kNameLengthAt, static_cast<std::uint16_t>(name_length));
    p[kModeAt] = static_cast<std::uint8_t>(stamp.mode);
    p[kFlagsAt] = stamp.cut ? kCutFlag : 0;
    store_u32(p + kSizeBeforeAt, stamp.size_before);
    store_u32(p + kSizeAfterAt, stamp.size_after);
    store_u64(p + kHeaderBeforeAt, stamp.header_before);
    store_u64(p + kHeaderAfterAt, stamp.header_after);
    std::memcpy(p + kHead, stamp.name.data(), name_length);
  }
  std::uint8_t* at = p + head;
  for (const auto& [offset, bytes] : extents) {
    store_u32(at, offset);
    store_u32(at + 4, static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(at + 8, bytes.data(), bytes.size());
    at += kExtentHead + bytes.size();
  }
  if (stamped) {
    store_u32(at, static_cast<std::uint32_t>(pieces.size()));
    at += kPieceCount;
    for (std::uint64_t sum : pieces) {
      store_u64(at, sum);
      at += kPieceSum;
    }
  }
  // Has to come last, as it sums the fields, runs and piece sums written above.
  store_u64(p + kChecksumAt, record_sum(p, head, length + tail, stamped));
}

std::string encode_journal(const Extents& extents, std::uint64_t salt, std::uint32_t sequence, const Stamp& stamp,
                           std::span<const std::uint64_t> pieces) {
  std::string record;
  encode_journal_into(extents, salt, sequence, stamp, pieces, &record);
  return record;
}

// Reads just the first record, in whichever form fits, and ignores what follows it. On false
// extents is left as it was.
bool decode_journal(std::string_view bytes, Extents* extents) {
  std::uint64_t salt = 0;
  Record record;
  for (Form form : {Form::kPieced, Form::kUnpieced, Form::kUnstamped}) {
    if (decode_one(bytes, form, &salt, 0, &record) != 0) {
      *extents = std::move(record.extents);
      return true;
    }
  }
  return false;
}

std::vector<Record> decode_records(std::string_view journal) {
  std::vector<Record> chain;
  Record record;
  const auto* p = reinterpret_cast<const std::uint8_t*>(journal.data());
  const bool headed = journal.size() >= kMagicSize;
  // The first magic settles the form for the whole journal, so a record in another form ends the
  // chain. A journal marked as being applied falls to kPieced, where decode_one knows that mark.
  const Form form = headed && magic_is(p, kChainMagic)      ? Form::kUnstamped
                    : headed && magic_is(p, kUnpiecedMagic) ? Form::kUnpieced
                                                            : Form::kPieced;
  // Zero lets the first record have any salt; decode_one then puts that record's salt here, and
  // the following ones must match it. A record of salt 7 followed by one of salt 8, or by one of
  // salt 7 numbered 2 instead of 1, yields a chain of one.
  std::uint64_t salt = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t n = decode_one(journal.substr(at), form, &salt, static_cast<std::uint32_t>(chain.size()), &record);
    if (n == 0) break;
    chain.push_back(std::move(record));
    at += n;
  }
  return chain;
}

std::vector<Extents> decode_chain(std::string_view journal) {
  std::vector<Extents> chain;
  for (Record& r : decode_records(journal)) chain.push_back(std::move(r.extents));
  return chain;
}

const char* commit_mode_name(CommitMode mode) {
  switch (mode) {
    case CommitMode::kFile: return "file committed with every operation";
    case CommitMode::kJournalOnly: return "journal-only commit";
    case CommitMode::kNone: return "commit off";
  }
  // Reached for a mode byte that names no known mode, since decode_one takes the byte from the
  // record unchecked.
  return "unknown commit mode";
}

// Fewer than kStampedHeader bytes are summed as if zeros followed, and bytes beyond that many are
// ignored, so the sum is taken over a fixed length.
std::uint64_t header_fingerprint(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t header[kStampedHeader] = {};
  std::memcpy(header, bytes, std::min<std::size_t>(count, kStampedHeader));
  return checksum(header, kStampedHeader, 0x165667B19E3779F9ull);
}

// The spans come out in order of offset, as piece_fingerprint needs them for its search.
void spans_of(const Extents& extents, std::vector<Span>* spans) {
  spans->clear();
  for (const auto& [offset, bytes] : extents) spans->push_back({offset, static_cast<std::uint32_t>(bytes.size())});
}

// Sums the bytes from `from` up to `to`, leaving out those that skip covers; bytes points at the
// one for `from`, not at the start of the file. For 100 to 200 with skips of 20 at 90 and 10 at
// 150, it sums 110 to 149, then 160 to 199.
std::uint64_t piece_fingerprint(const std::uint8_t* bytes, std::uint32_t from, std::uint32_t to,
                                std::span<const Span> skip) {
  std::uint64_t h = 0x85EBCA77C2B2AE63ull;
  auto it =
      std::upper_bound(skip.begin(), skip.end(), from, [](std::uint32_t at, const Span& s) { return at < s.offset; });
  // The search passes over a span that begins at or before from, yet that span may reach into the
  // piece.
  if (it != skip.begin() && std::prev(it)->offset + std::uint64_t{std::prev(it)->count} > from) --it;
  std::uint32_t at = from;
  for (; it != skip.end() && it->offset < to; ++it) {
    if (it->offset > at) h = fast_sum(bytes + (at - from), it->offset - at, h);
    at = static_cast<std::uint32_t>(std::max<std::uint64_t>(at, std::uint64_t{it->offset} + it->count));
    // A skip that reaches the end leaves nothing to sum, and to - at below would wrap if it went
    // past.
    if (at >= to) return h;
  }
  return fast_sum(bytes + (at - from), to - at, h);
}

// Reduces a path to its last part with ASCII letters in upper case, so "C:\DATA\notes.dbv" and
// "NOTES.DBV" compare equal. Other characters stay as they are.
std::string stamp_name(std::string_view path) {
  std::size_t base = path.find_last_of("\\/:");
  std::string name(base == std::string_view::npos ? path : path.substr(base + 1));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool chain_fits(const std::vector<Record>& chain, std::string_view name, std::uint64_t header, std::uint32_t size) {
  bool header_seen = false;
  std::uint32_t least = UINT32_MAX, greatest = 0;
  const std::string wanted = stamp_name(name);
  for (const Record& r : chain) {
    // Without a stamp there is nothing to compare, so the chain is accepted at this point.
    if (!r.stamped) return true;
    const Stamp& st = r.stamp;
    if (st.name != wanted) return false;
    header_seen = header_seen || header == st.header_before || header == st.header_after;
    least = std::min({least, st.size_before, st.size_after});
    greatest = std::max({greatest, st.size_before, st.size_after});
  }
  // The file may have been left at any stage of the chain, so one matching header state is enough
  // and the size may lie anywhere between the extremes. Records going from 100 to 150 and from 150
  // to 120 accept sizes 100 to 150. An empty chain fits every file.
  return chain.empty() || (header_seen && size >= least && size <= greatest);
}

// Records must be in chain order, as overlay lets later bytes win: "AAAA", "BB" and "C", all at 2,
// give the single run "CBAA".
Extents chain_result(const std::vector<Record>& chain) {
  Extents result;
  for (const Record& record : chain) {
    for (const auto& [offset, bytes] : record.extents) {
      overlay(result, offset, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<std::uint32_t>(bytes.size()));
    }
  }
  return result;
}

// The same fold for chains held as bare runs, such as decode_chain returns.
Extents chain_result(const std::vector<Extents>& chain) {
  Extents result;
  for (const Extents& record : chain) {
    for (const auto& [offset, bytes] : record) {
      overlay(result, offset, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<std::uint32_t>(bytes.size()));
    }
  }
  return result;
}

}  // namespace dbv::journal
