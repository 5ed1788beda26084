#include "store/journal/record_chain.h"

#include <algorithm>

#include "store/journal/record_layout.h"

namespace dbv::journal {

void RecordChain::start(std::uint64_t salt) {
  tail_ = 0;
  sequence_ = 0;
  salt_ = salt;
  durable_ = false;
}

std::span<const Span> RecordChain::previous_runs() const {
  return sequence_ == 0 ? std::span<const Span>() : std::span<const Span>(last_runs_);
}

void RecordChain::encode(const Extents& runs, const Stamp& stamp, std::span<const std::uint64_t> pieces,
                         std::string* record) const {
  encode_journal_into(runs, salt_, sequence_, stamp, pieces, record);
}

bool RecordChain::write(Files& files, int journal, const std::string& record, bool reserve) {
  // A sync that must also make a new size of the journal durable costs a
  // second write to the disk: a durable record of a chain goes into bytes
  // the journal holds already, for it is lengthened by zeros ahead of its
  // records. Zeros beyond the chain's end are no record.
  static constexpr std::uint8_t kZeros[kReserve] = {};
  std::uint32_t done = 0;
  const auto size = static_cast<std::uint32_t>(record.size());
  const std::uint64_t end = std::uint64_t{tail_} + size;
  if (!reserve || end <= reserved_end_) {
    return files.write_at(journal, tail_, record.data(), size, &done) == dos::kOk && done == size;
  }
  if (files.write2_at(journal, tail_, record.data(), size, kZeros, kReserve, &done) != dos::kOk || done < size) {
    return false;
  }
  reserved_end_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, std::uint64_t{tail_} + done));
  return true;
}

void RecordChain::append(std::uint32_t size, std::vector<Span>* runs) {
  tail_ += size;
  ++sequence_;
  last_runs_.swap(*runs);
}

bool invalidate(Files& files, int journal, std::uint32_t at, bool durable) {
  const std::uint8_t zeros[layout::kMagicSize] = {};
  std::uint32_t done = 0;
  if (files.write_at(journal, at, zeros, sizeof zeros, &done) != 0 || done != sizeof zeros) return false;
  return !durable || files.commit(journal) == 0;
}

}  // namespace dbv::journal
