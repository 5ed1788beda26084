// Read-only inspection of DBV files, as the dbv command's check and info see
// them: the file's regions in file order, its findings (everything that is not
// as the store leaves a file, each with the offset where it stands), its
// figures, and the values its blocks hold. A file is read as one snapshot, a
// page at a time, under the header lock every writer takes around an
// operation, with a live journal's writes laid over it (the files untouched);
// memory stays bounded whatever the file's size. Nothing here writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/files.h"
#include "dbv/item.h"

namespace dbv::inspect {

struct Finding {
  std::uint32_t offset = 0;
  std::string sentence;
};

enum class RegionKind { kHeader, kNode, kFreedNode, kBlock, kFreeExtent, kUnknown };
// "header", "node", "freed node", "block", "free extent", "unknown".
std::string_view region_name(RegionKind kind);

// One stretch of the file, in file order.
struct Region {
  RegionKind kind = RegionKind::kUnknown;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;       // bytes the region occupies
  std::int32_t value_length = 0;  // a block's prefix length; a free extent's size
  std::uint8_t counter = 0;       // a block's update counter
  std::uint8_t type = 0;          // a block's type code
};

struct CheckOptions {
  // Off, the tree is checked on its own, without the free extents of the file.
  bool match_free_extents = true;
  // Findings beyond this many are counted in one last finding.
  std::size_t max_findings = 500;
  // Called now and then during the walk with the offset reached, for a
  // progress indicator on long files.
  std::function<void(std::uint64_t offset)> progress;
  // Each region as the walk finds it, in file order: a caller that streams
  // sets this and clears keep_regions, so that memory does not grow with the file.
  std::function<void(const Region& region)> on_region;
  bool keep_regions = true;
};

// What a walk found.
struct Report {
  std::vector<Finding> findings;  // in the order found; ordered_findings sorts them
  std::vector<Region> regions;    // when kept
  int height = 0;
  std::size_t live_nodes = 0;
  std::size_t freed_nodes = 0;
  std::size_t free_extents = 0;
  std::size_t value_blocks = 0;
  // Findings beyond max_findings; when nonzero the last finding counts them.
  std::size_t dropped = 0;
  bool sound() const { return findings.empty(); }
  // Every finding, those only counted included.
  std::size_t finding_count() const { return findings.size() - (dropped != 0 ? 1 : 0) + dropped; }
};

// The findings in file order; the count of those dropped stays last.
std::vector<Finding> ordered_findings(const Report& report);
// `dbv check`'s output: "ok", or one "OFFSET: finding" a line.
std::string check_text(const Report& report);
// `dbv check --json`'s object, as JSON text.
std::string check_json(const std::string& path, const Report& report);

// The value a block holds, read from the file's bytes the way the store reads
// it back: strings, numbers, dates, logicals and arrays decoded, the other
// types (and a decodable block that does not decode) left raw.
struct BlockValue {
  std::uint8_t type = 0;
  bool decoded = false;
  Item item;
  std::string raw;      // the value bytes, when not decoded
  std::string problem;  // why a block of a decodable type was left raw
};

// The six-character form of the pointer to the block at `offset` with update counter `counter`.
std::string pointer_text(std::uint32_t offset, std::uint8_t counter);
// Whether the store knows the type code (the check refuses the others).
bool recognised_type(std::uint8_t type);

// `dbv info`'s figures of a file: its header's fields, tree, values by type
// and space.
class Info {
 public:
  // `dbv info`'s text, naming the file `path`.
  std::string text(const std::string& path) const;
  // `dbv info --json`'s object, as JSON text.
  std::string json(const std::string& path) const;
  // The findings of the walk behind the figures.
  std::size_t findings() const;

  struct Figures;
  explicit Info(std::shared_ptr<const Figures> figures) : figures_(std::move(figures)) {}

 private:
  std::shared_ptr<const Figures> figures_;
};

// One DBV file read as a snapshot (see the top of this header). The header
// lock is held, on a file larger than 32 MiB, until the snapshot goes (a
// smaller one is read whole at once): keep it for one look, not between a
// program's operations.
class Snapshot {
 public:
  // Opens `path` through `files`, read-only and shared; `files` must outlive
  // the snapshot. problem() says when it cannot be read.
  static Snapshot open(Files& files, const std::string& path);
  Snapshot(Snapshot&&) noexcept;
  Snapshot& operator=(Snapshot&&) noexcept;
  ~Snapshot();

  // Empty when the file can be read; else why not, a sentence for the user.
  // A file that cannot be read, or is no DBV file, answers as an empty one:
  // no bytes, no regions, no figures, no values.
  const std::string& problem() const;
  std::uint64_t size();
  // At least a header's bytes and the DBV signature.
  bool is_dbv();
  // Read without the lock: another program held it all the while.
  bool lock_busy() const;
  // The journal beside the file holds writes the file does not (laid over it here).
  bool journal_pending() const;
  // The DOS error of the first page that could not be read (its bytes read as
  // zero); 0 when every page read so far.
  int read_error() const;

  // The check's walk of the file.
  Report check(const CheckOptions& options = {});
  // `dbv info`'s figures, from one walk in bounded memory.
  Info info(const std::function<void(std::uint64_t offset)>& progress = {});
  // The value of the block `pointer_text(offset, counter)` designates, when
  // the store would accept that pointer on this file; none otherwise. `space`,
  // when given, is set to the bytes the block occupies.
  std::optional<BlockValue> value_at(std::uint32_t offset, std::uint8_t counter, std::uint64_t* space = nullptr);

  struct Pages;  // the library's own

 private:
  explicit Snapshot(std::unique_ptr<Pages> pages);
  friend Pages& pages_of(Snapshot& snapshot);
  std::unique_ptr<Pages> pages_;
};

}  // namespace dbv::inspect
