#include "store/journal/chain_match.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

namespace dbv::journal {

namespace {

// What one piece of a record holds.
struct Held {
  bool applied = false;   // bytes a record of the chain, from this one on, wrote there
  bool not_yet = false;   // the bytes the record overwrote
  bool appended = false;  // beyond the file's size before the record, and within the file now
  bool torn() const { return !applied && !not_yet; }
};

class Matcher {
 public:
  Matcher(const std::vector<Record>& chain, Files& files, int handle, std::uint32_t size)
      : chain_(chain), files_(files), handle_(handle), size_(size) {}

  Match run() {
    final_ = chain_result(chain_);
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) lay(before_last_, chain_[i].extents);
    for (std::size_t i = 0; i < chain_.size(); ++i) {
      const bool last = i + 1 == chain_.size();
      std::vector<Held> held;
      if (!check_record(i, &held)) return unreadable_ ? Match::kUnreadable : Match::kForeign;
      if (last ? !last_record_fits(held) : std::any_of(held.begin(), held.end(), [](Held h) { return h.torn(); })) {
        return Match::kForeign;
      }
      lay(earlier_, chain_[i].extents);
    }
    return Match::kFits;
  }

 private:
  static void lay(Extents& image, const Extents& extents) {
    for (const auto& [offset, bytes] : extents) {
      overlay(image, offset, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<std::uint32_t>(bytes.size()));
    }
  }

  // The bytes of `image` over [from, to), which one of its runs covers.
  static const char* covering(const Extents& image, std::uint32_t from, std::uint32_t to) {
    auto it = image.upper_bound(from);
    if (it == image.begin()) return nullptr;
    --it;
    return to - it->first <= it->second.size() ? it->second.data() + (from - it->first) : nullptr;
  }

  // Whether the file's byte at `at` is one that record `i` or a later one wrote there.
  bool written_from(std::size_t i, std::uint32_t at, char byte) const {
    auto it = touches_.find(at / kPiece);
    if (it == touches_.end()) return false;
    for (const Touch& t : it->second) {
      if (t.record >= i && at - t.offset < t.count && t.bytes[at - t.offset] == byte) return true;
    }
    return false;
  }

  // What each record wrote, sector by sector, in the order of the records.
  void index_touches() {
    for (std::size_t i = 0; i < chain_.size(); ++i) {
      for (const auto& [offset, bytes] : chain_[i].extents) {
        const std::uint32_t end = offset + static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t at = offset; at < end; at = piece_end(at, end)) {
          touches_[at / kPiece].push_back({i, at, piece_end(at, end) - at, bytes.data() + (at - offset)});
        }
      }
    }
  }

  // What every piece of record `i` holds, in file order; false when a piece
  // could not be read (unreadable_) or its fingerprints are missing.
  bool check_record(std::size_t i, std::vector<Held>* held) {
    const Record& r = chain_[i];
    const std::uint32_t size_before = r.stamp.size_before;
    previous_.clear();
    if (i > 0) spans_of(chain_[i - 1].extents, &previous_);
    std::size_t sum = 0;
    for (const auto& [offset, bytes] : r.extents) {
      const std::uint32_t end = offset + static_cast<std::uint32_t>(bytes.size());
      for (std::uint32_t at = offset; at < end;) {
        const std::uint32_t stop = piece_end(at, at < size_before ? std::min(end, size_before) : end);
        const bool overwrites = at < size_before;
        if (overwrites && sum >= r.pieces.size()) return false;
        const std::uint64_t fingerprint = overwrites ? r.pieces[sum++] : 0;
        if (stop > size_) {
          held->push_back({true, true});  // cut by a power failure; the chain writes it again
        } else {
          Held h;
          if (!check_piece(i, at, stop, bytes.data() + (at - offset), overwrites, fingerprint, &h)) return false;
          h.appended = !overwrites;
          held->push_back(h);
        }
        at = stop;
      }
    }
    return true;
  }

  bool check_piece(std::size_t i, std::uint32_t from, std::uint32_t to, const char* wrote, bool overwrites,
                   std::uint64_t fingerprint, Held* h) {
    const std::uint32_t n = to - from;
    file_.resize(n);
    std::uint32_t got = 0;
    if (files_.read_at(handle_, from, file_.data(), n, &got) != dos::kOk || got != n) {
      unreadable_ = true;
      return false;
    }
    // The file holds the whole chain there, or (before the last record) all
    // of it but the last record, or here and there what a record in between wrote.
    const bool last = i + 1 == chain_.size();
    const char* all = covering(final_, from, to);
    const char* but_last = last ? nullptr : covering(before_last_, from, to);
    h->applied = std::memcmp(file_.data(), last ? wrote : all, n) == 0;
    if (!h->applied && !last && touches_.empty()) index_touches();
    for (std::uint32_t k = 0; !h->applied && !last && k < n; ++k) {
      if (file_[k] != all[k] && file_[k] != but_last[k] && !written_from(i, from + k, file_[k])) break;
      h->applied = k + 1 == n;
    }
    if (overwrites) {
      // What the record overwrote: what the chain wrote before it, the file's own bytes elsewhere.
      auto it = earlier_.upper_bound(from);
      if (it != earlier_.begin()) --it;
      for (; it != earlier_.end() && it->first < to; ++it) {
        const std::uint32_t start = std::max(it->first, from);
        const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(it->first + it->second.size(), to));
        if (start < end) {
          std::memcpy(file_.data() + (start - from), it->second.data() + (start - it->first), end - start);
        }
      }
      const auto* before = reinterpret_cast<const std::uint8_t*>(file_.data());
      h->not_yet = piece_fingerprint(before, from, to, previous_) == fingerprint;
    } else {
      h->not_yet = std::all_of(file_.begin(), file_.end(), [](char c) { return c == 0; });
    }
    return true;
  }

  // A record cut in the middle of a write has written its pieces in file
  // order up to one, which holds part of each. That one never lengthened the
  // file: a write cut there would have left the file ending inside it.
  static bool last_record_fits(const std::vector<Held>& held) {
    auto torn = std::find_if(held.begin(), held.end(), [](Held h) { return h.torn(); });
    if (torn == held.end()) return true;
    return !torn->appended && std::all_of(held.begin(), torn, [](Held h) { return h.applied; }) &&
           std::all_of(std::next(torn), held.end(), [](Held h) { return h.not_yet; });
  }

  const std::vector<Record>& chain_;
  Files& files_;
  int handle_;
  std::uint32_t size_;
  Extents final_;               // the file once the whole chain is applied
  Extents before_last_;         // the chain's writes but those of its last record
  Extents earlier_;             // the writes of the records before the one being checked
  std::string file_;            // the piece's bytes as the file holds them
  std::vector<Span> previous_;  // the runs of the record before the one being checked
  struct Touch {
    std::size_t record;
    std::uint32_t offset;
    std::uint32_t count;
    const char* bytes;
  };
  // By sector, made when a piece first holds bytes of neither the whole chain
  // nor all of it but its last record.
  std::unordered_map<std::uint32_t, std::vector<Touch>> touches_;
  bool unreadable_ = false;
};

}  // namespace

Match match_chain(const std::vector<Record>& chain, std::string_view name, Files& files, int handle) {
  if (chain.empty()) return Match::kFits;
  std::uint8_t header[kStampedHeader] = {};
  std::uint32_t size = 0, got = 0;
  if (files.size(handle, &size) != dos::kOk || files.read_at(handle, 0, header, kStampedHeader, &got) != dos::kOk) {
    return Match::kUnreadable;
  }
  if (!chain_fits(chain, name, header_fingerprint(header, got), size)) return Match::kForeign;
  const bool pieced = std::all_of(chain.begin(), chain.end(), [](const Record& r) { return r.pieced; });
  if (!pieced || chain.front().applying) return Match::kFits;
  return Matcher(chain, files, handle, size).run();
}

}  // namespace dbv::journal
