// The records a journal holds for one file: a chain of them on an exclusive
// file, appended one per operation, or a single one at a time on a shared
// file. It knows where the next record goes, the salt and sequence that
// record carries, how far the journal is lengthened ahead of the chain, and
// the runs of the chain's last record, which the next record's fingerprints
// leave out (recovery knows those bytes from that record).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "store/journal/journal_record.h"

namespace dbv::journal {

class RecordChain {
 public:
  // How far ahead of a chain's durable records the journal is lengthened.
  static constexpr std::uint32_t kReserve = 64u << 10;

  // Where the chain's next record goes; 0 before a chain is started.
  std::uint32_t tail() const { return tail_; }
  // Whether a record of the chain was committed.
  bool durable() const { return durable_; }
  void set_durable(bool durable) { durable_ = durable; }

  // Starts a new chain, whose records carry `salt`.
  void start(std::uint64_t salt);
  // The next record starts a new chain.
  void end() { tail_ = 0; }
  // The runs of the chain's last record: none before its first.
  std::span<const Span> previous_runs() const;
  // The record of `runs` at the tail, into `record` (its storage is reused).
  void encode(const Extents& runs, const Stamp& stamp, std::span<const std::uint64_t> pieces,
              std::string* record) const;
  // Writes `record` at the tail of the journal open at `journal`; with
  // `reserve`, a record that would lengthen the journal writes kReserve
  // zeros behind it, so that the next syncs need not make a new size
  // durable. False when the record did not go out whole.
  bool write(Files& files, int journal, const std::string& record, bool reserve);
  // The record at the tail, `size` bytes written over `runs`, is applied:
  // the next goes behind it. `runs` takes the storage of the runs before.
  void append(std::uint32_t size, std::vector<Span>* runs);

 private:
  std::uint32_t tail_ = 0;
  std::uint64_t salt_ = 0;
  std::uint32_t sequence_ = 0;
  bool durable_ = false;
  std::uint32_t reserved_end_ = 0;  // the journal is known to be at least this long
  std::vector<Span> last_runs_;     // the runs of the chain's last record, its storage kept
};

// Zeros the magic of the record at `at` of the journal open at `journal`,
// which ends the chain there. False when that could not be done (or, when
// `durable`, committed).
bool invalidate(Files& files, int journal, std::uint32_t at, bool durable);

}  // namespace dbv::journal
