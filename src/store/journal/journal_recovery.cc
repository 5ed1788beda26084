// Recovery: what a crashed writer left is healed from its journal, at an
// exclusive open or at the header lock of a shared file, and a chain that
// does not belong to its file is kept aside.
#include <cstring>

#include "store/journal/chain_match.h"
#include "store/journal/journal_files.h"

namespace dbv::journal {

namespace {
// Kept chains are numbered on, never overwritten (one may be the only copy of
// what it holds); past this many the open fails instead.
constexpr int kKeptLimit = 9999;
}  // namespace

bool JournalFiles::recover_at_open(int handle, int mode) {
  // Another process may be in the middle of an operation on a shared file:
  // its journal is dealt with under the header lock.
  if ((mode & 0x70) != dos::kDenyAll) return true;
  // Its first operation would write over a journal not yet applied.
  if (opened_[handle].writable()) return recover(handle);
  opened_[handle].unapplied = !journal_spent(handle);
  return true;
}

void JournalFiles::recover_at_header_lock(int handle) {
  auto it = opened_.find(handle);
  if (it == opened_.end()) return;
  Opened& o = it->second;
  o.header.forget();  // another process may have written it
  // A writer heals what a crashed writer left; until someone does, a write
  // would go over the record it could not apply.
  if (o.writable()) {
    bool healed = recover(handle);
    opened_[handle].unapplied = !healed;
  } else {
    bool spent = journal_spent(handle);
    opened_[handle].unapplied = !spent;
  }
}

bool JournalFiles::quiet_at_header_lock(int handle) {
  auto it = opened_.find(handle);
  if (it == opened_.end()) return true;
  Opened& o = it->second;
  if (o.unapplied || o.dead_at >= 0 || o.unfinished()) return false;
  o.header.forget();  // another process may have written it
  const int journal = journal_handle(handle, false);
  if (journal <= 0) return journal == 0;
  std::array<std::uint8_t, kJournalHead> head{};
  std::uint32_t done = 0;
  if (inner_.read_at(journal, 0, head.data(), kJournalHead, &done) != dos::kOk) return false;
  return done < layout::kMagicSize || std::memcmp(head.data(), layout::kMagic, layout::kMagicStem) != 0;
}

bool JournalFiles::finish_first(int handle) {
  if (!ever_unfinished_) return true;  // the common case costs no look-up
  auto it = opened_.find(handle);
  return it == opened_.end() || !it->second.unfinished() || recover(handle);
}

bool JournalFiles::read_journal(int journal, std::string* bytes) {
  std::uint32_t size = 0, done = 0;
  if (inner_.size(journal, &size) != dos::kOk) return false;
  bytes->assign(std::min(size, kMaxJournal), '\0');
  if (inner_.read_at(journal, 0, bytes->data(), static_cast<std::uint32_t>(bytes->size()), &done) != dos::kOk ||
      done != bytes->size()) {
    return false;
  }
  return true;
}

bool JournalFiles::keep_aside(const Opened& o, const std::string& bytes) {
  // Made only where no file has the name, in one step: a file that takes a
  // name between a look and the making would be emptied.
  std::string path;
  int k = 0;
  for (int n = 1;; ++n) {
    if (n > kKeptLimit) return false;
    path = kept_journal_path(o.path, n);
    const int e = inner_.create_new(path, &k);
    if (e == dos::kOk) break;
    if (e != dos::kFileExists) return false;
  }
  std::uint32_t done = 0;
  auto n = static_cast<std::uint32_t>(bytes.size());
  bool ok = inner_.write_at(k, 0, bytes.data(), n, &done) == dos::kOk && done == n && inner_.commit(k) == dos::kOk;
  (void)inner_.close(k);  // its bytes are committed, or `ok` says they are not
  ok = ok && inner_.commit_directory(path) == dos::kOk;
  if (ok) ++kept_aside_;
  return ok;
}

bool JournalFiles::journal_spent(int handle) {
  int journal = journal_handle(handle, false);
  if (journal <= 0) return true;  // none, or nothing this layer would ever apply
  std::string bytes;
  if (!read_journal(journal, &bytes)) return false;
  std::vector<Record> chain = decode_records(bytes);
  if (chain.empty()) return true;
  // A chain that does not belong to the file is never applied: the file stands alone.
  const Match match = match_chain(chain, opened_[handle].path, inner_, handle);
  if (match != Match::kFits) return match == Match::kForeign;
  std::uint32_t got = 0;
  for (const auto& [offset, run] : chain_result(chain)) {
    std::string have(run.size(), '\0');
    if (inner_.read_at(handle, offset, have.data(), static_cast<std::uint32_t>(have.size()), &got) != dos::kOk ||
        got != run.size() || have != run) {
      return false;
    }
  }
  return true;
}

bool JournalFiles::cut_back(int handle, const Record& last) {
  if (!last.stamped || !last.stamp.cut) return true;
  std::uint32_t size = 0, done = 0;
  if (inner_.size(handle, &size) != dos::kOk) return false;
  return size <= last.stamp.size_after || inner_.write_at(handle, last.stamp.size_after, nullptr, 0, &done) == dos::kOk;
}

bool JournalFiles::mark_applying(int journal, const std::vector<Record>& chain) {
  // Once the chain's writes begin, a piece may hold part of what it had and
  // part of what the chain writes, and a recovery cut short would leave the
  // next one unable to match the chain again: the mark, durable before the
  // first write, says it fitted. Only the magic's last byte changes.
  if (!chain.front().pieced || chain.front().applying) return true;
  std::uint32_t done = 0;
  return inner_.write_at(journal, 0, layout::kApplyingMagic, layout::kMagicSize, &done) == dos::kOk &&
         done == layout::kMagicSize && inner_.commit(journal) == dos::kOk;
}

bool JournalFiles::recover(int handle) {
  int journal = journal_handle(handle, false);
  if (journal == 0) return true;
  if (journal < 0) return false;  // a journal that is not a file of its own is never touched
  Opened& o = opened_[handle];
  // A record of an operation reported failed goes before anything is applied.
  if (o.dead_at >= 0) {
    if (!invalidate(inner_, journal, static_cast<std::uint32_t>(o.dead_at), true)) return false;
    o.dead_at = -1;
  }
  std::uint32_t done = 0;
  if (inner_.read_at(journal, 0, o.head.data(), kJournalHead, &done) != dos::kOk) {
    o.head_size = 0;
    return false;
  }
  o.head_size = done;
  // Another writer of a shared file may have left a record whose
  // invalidation is not yet durable, unless none was written since this
  // handle made it so.
  o.peer_record = !o.chained() && !(o.spent_head_known && done == kJournalHead && o.head == o.spent_head);
  if (done >= layout::kMagicSize && std::memcmp(o.head.data(), layout::kMagic, layout::kMagicStem) == 0) {
    std::string bytes;
    if (!read_journal(journal, &bytes)) return false;
    std::vector<Record> chain = decode_records(bytes);
    // A torn first record was never applied: the file is as it was before.
    if (!chain.empty()) {
      const Match match = match_chain(chain, o.path, inner_, handle);
      if (match == Match::kUnreadable) return false;
      if (match == Match::kForeign) {
        // Written against another state of the file (a restored copy, a file
        // written since without the journal): applied, it would put older
        // bytes over newer ones.
        if (!keep_aside(o, bytes)) return false;
      } else if (!mark_applying(journal, chain) || !joined_writes_.apply(inner_, handle, chain_result(chain)) ||
                 !cut_back(handle, chain.back()) || inner_.commit(handle) != 0) {
        return false;
      }
    }
    invalidate(inner_, journal, 0, true);  // should it fail, the chain is applied once more, to the same effect
  }
  Opened& again = opened_[handle];
  again.chain.end();
  if (again.unsynced == Unsynced::kChainWrites) again.unsynced = Unsynced::kNothing;
  again.records = Records::kNone;
  again.header.forget();
  return true;
}

}  // namespace dbv::journal
