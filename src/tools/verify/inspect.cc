// The public inspection API (dbv/inspect.h) over the tools' walk, figures and
// block reader.
#include "dbv/inspect.h"

#include <algorithm>
#include <sstream>

#include "format/block.h"
#include "format/bytes.h"
#include "format/header.h"
#include "tools/common/block_value.h"
#include "tools/common/pointer_check.h"
#include "tools/common/row_sink.h"
#include "tools/common/type_codes.h"
#include "tools/verify/check_report.h"
#include "tools/verify/info.h"
#include "tools/verify/snapshot_pages.h"
#include "tools/verify/space_figures.h"
#include "tools/verify/verify.h"

namespace dbv::inspect {

std::string check_text(const Report& report) {
  std::ostringstream out;
  tools::print_check(out, report);
  return out.str();
}

std::string check_json(const std::string& path, const Report& report) {
  return tools::json_text(tools::check_json(path, report));
}

std::string pointer_text(std::uint32_t offset, std::uint8_t counter) { return tools::pointer_text(offset, counter); }

bool recognised_type(std::uint8_t type) { return tools::recognised_type(type); }

// Defined here, outside the class, so that code using Info does not need the tools' types.
struct Info::Figures {
  tools::FileInfo facts;
  tools::SpaceFigures space;
};

std::string Info::text(const std::string& path) const {
  std::ostringstream out;
  tools::print_info(out, path, figures_->facts);
  tools::print_space_figures(out, figures_->space);
  return out.str();
}

std::string Info::json(const std::string& path) const {
  tools::Json json = tools::info_json(path, figures_->facts);
  // The space figures become one nested object, so their keys cannot clash with those of
  // info_json.
  json["space"] = tools::space_figures_json(figures_->space);
  return tools::json_text(json);
}

std::size_t Info::findings() const { return figures_->facts.findings; }

Snapshot::Pages& pages_of(Snapshot& snapshot) { return *snapshot.pages_; }

Snapshot::Snapshot(std::unique_ptr<Pages> pages) : pages_(std::move(pages)) {}
// A snapshot that has been moved from holds no pages, so afterwards it may only be assigned to or
// destroyed.
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
Snapshot::~Snapshot() = default;

// A failed open still returns a Snapshot. The caller learns of the failure from problem(), and the
// other calls answer as for an empty file.
Snapshot Snapshot::open(Files& files, const std::string& path) {
  auto pages = std::make_unique<Pages>();
  pages->opened = tools::open_paged_file(files, path);
  // Callers recognise a failure by a nonempty problem, so one that came without a text is given
  // one.
  if (pages->opened.status != tools::ImageStatus::kOk && pages->opened.problem.empty()) {
    pages->opened.problem = "cannot be read";
  }
  return Snapshot(std::move(pages));
}

const std::string& Snapshot::problem() const {
  // The function returns a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  return pages_->opened.status == tools::ImageStatus::kOk ? none : pages_->opened.problem;
}

std::uint64_t Snapshot::size() { return pages_->opened.source ? pages_->opened.source->size() : 0; }

bool Snapshot::is_dbv() {
  using format::hdr::kSignatureBytes;
  if (!pages_->opened.source) return false;
  tools::ByteSource& bytes = *pages_->opened.source;
  // The size is tested before the signature is read. A file that starts correctly but is shorter
  // than a header is refused too; damage behind the signature is left to check().
  if (bytes.size() < format::hdr::kSize) return false;
  std::span<const std::uint8_t> b = bytes.bytes(0, sizeof kSignatureBytes);
  return std::equal(std::begin(kSignatureBytes), std::end(kSignatureBytes), b.begin());
}

bool Snapshot::lock_busy() const { return pages_->opened.lock_busy; }

bool Snapshot::journal_pending() const { return pages_->opened.journal_runs != 0; }

// Zero is also the answer when there is no source, so it does not show that the file could be
// opened; problem() tells that.
int Snapshot::read_error() const { return pages_->opened.source ? pages_->opened.source->read_error() : 0; }

// What cannot be read or is no DBV file has nothing to walk: the calls below
// answer for it as for an empty file rather than read past its end.
Report Snapshot::check(const CheckOptions& options) {
  // An empty report counts as sound, so ask problem() first. A file that opens but lacks the
  // signature still goes to the verifier and gets findings.
  if (!pages_->opened.source) return Report();
  return tools::verify_dbv(*pages_->opened.source, options);
}

Info Snapshot::info(const std::function<void(std::uint64_t offset)>& progress) {
  auto figures = std::make_shared<Info::Figures>();
  // The figures are still at their initial values here, so the result reports zero findings.
  if (!is_dbv()) return Info(std::move(figures));
  tools::ByteSource& bytes = *pages_->opened.source;
  // A node's level is read once the walk is done, so that no read of ours
  // moves the pages under the walk.
  std::vector<Region> nodes;
  CheckOptions options;
  options.keep_regions = false;
  options.progress = progress;
  // Blocks and the other kinds are summed at once, with -1 since they have no level. Only the
  // nodes are kept, so memory grows with their number, not with that of the values.
  options.on_region = [&](const Region& r) {
    tools::count_region(figures->facts, r);
    if (r.kind == RegionKind::kNode) {
      nodes.push_back(r);
    } else {
      tools::add_region(figures->space, r, -1);
    }
  };
  Report report = tools::verify_dbv(bytes, options);
  std::span<const std::uint8_t> header = bytes.bytes(0, format::hdr::kSize);
  // The header is copied because the span points into the source, where a later read can move the
  // pages.
  std::vector<std::uint8_t> kept(header.begin(), header.end());
  tools::add_header_facts(figures->facts, kept, bytes.size(), report);
  figures->space.file_size = bytes.size();
  for (const Region& r : nodes) tools::add_region(figures->space, r, tools::node_level(bytes, r));
  return Info(std::move(figures));
}

std::optional<BlockValue> Snapshot::value_at(std::uint32_t offset, std::uint8_t counter, std::uint64_t* space) {
  if (!is_dbv()) return std::nullopt;
  tools::ByteSource& bytes = *pages_->opened.source;
  // The pointer is checked before the prefix is used, so a wrong counter or offset ends here and
  // no length is taken from unrelated bytes.
  if (tools::check_pointer(bytes, tools::pointer_text(offset, counter)).code != 0) return std::nullopt;
  std::span<const std::uint8_t> prefix = bytes.bytes(offset, format::block::kPrefixSize);
  std::uint64_t size = format::block::space(format::load_i32(prefix.data() + format::block::kLength));
  // The sum is made in 64 bits: offset 4294967290 plus 64 gives 4294967354 and does not wrap to a
  // small number that would pass.
  if (offset + size > bytes.size()) return std::nullopt;
  // The caller's variable is written only once the block is known to fit; on the earlier returns
  // it keeps its value.
  if (space) *space = size;
  // The span starts at the block, so its offset within the span is 0.
  return tools::read_block_value(bytes.bytes(offset, size), 0);
}

}  // namespace dbv::inspect
