/*
 * Formats the regions of a file as a table or as one JSON object, and counts the unknown ones on
 * the way. A DumpWriter emits the opening when constructed, one entry for each region call and the
 * closing in finish, so the JSON is complete only after finish has run once, last. Levels, counts
 * and free-list links are not in a Region: they are read from the byte source during formatting,
 * which therefore must hold the bytes the regions were found in. The two print functions drive the
 * same writer over a report kept in memory.
 */
#include "tools/verify/dump.h"

#include <iomanip>

#include "format/bytes.h"
#include "format/node.h"
#include "tools/common/codepage.h"
#include "tools/common/pointer_check.h"
#include "tools/common/row_sink.h"
#include "tools/common/type_codes.h"
#include "tools/common/value_json.h"

namespace dbv::tools {

namespace {

namespace node = format::node;

// The number is loaded before the function returns, so no view into the source is held across a
// later read.
std::int32_t i32(ByteSource& source, std::size_t at) { return format::load_i32(source.bytes(at, 4).data()); }
std::int16_t i16(ByteSource& source, std::size_t at) { return format::load_i16(source.bytes(at, 2).data()); }

// A node's header fields, when its 14 header bytes lie in the file.
bool node_header(ByteSource& b, const Region& r) { return std::uint64_t{r.offset} + node::kHeaderSize <= b.size(); }

// A node cut off inside its header keeps just offset, size and kind, so readers of the JSON have
// to treat level, count and next_free as optional.
Json region_json(ByteSource& b, const Region& r) {
  Json j{{"offset", r.offset}, {"size", r.length}, {"kind", region_name(r.kind)}};
  switch (r.kind) {
    case RegionKind::kBlock:
      j["type"] = r.type;
      j["letter"] = type_letter(r.type);
      j["counter"] = r.counter;
      j["length"] = r.value_length;
      j["pointer"] = hex(pointer_text(r.offset, r.counter));
      break;
    case RegionKind::kFreeExtent: j["extent_size"] = r.value_length; break;
    case RegionKind::kNode:
      if (node_header(b, r)) {
        j["level"] = i16(b, r.offset + node::kLevel);
        j["count"] = i16(b, r.offset + node::kCount);
      }
      break;
    case RegionKind::kFreedNode:
      if (node_header(b, r)) j["next_free"] = i32(b, r.offset + node::kNextFree);
      break;
    default: break;
  }
  return j;
}

void print_region(std::ostream& out, ByteSource& b, const Region& r) {
  out << std::setw(10) << r.offset << " " << std::setw(8) << r.length << "  ";
  bool details = r.kind == RegionKind::kBlock || r.kind == RegionKind::kFreeExtent ||
                 ((r.kind == RegionKind::kNode || r.kind == RegionKind::kFreedNode) && node_header(b, r));
  // The kind is padded to 11 columns only when details follow, so that a line without them ends
  // right after the name.
  if (details) {
    // Alignment stays set on a stream, unlike the width, so right alignment is put back for the
    // number columns that follow.
    out << std::left << std::setw(11) << region_name(r.kind) << std::right;
  } else {
    out << region_name(r.kind);
  }
  switch (r.kind) {
    case RegionKind::kBlock:
      // The type and counter are single bytes, which a stream would print as characters without
      // the casts.
      out << " type " << std::setw(2) << static_cast<int>(r.type) << " " << std::left << std::setw(7)
          << type_letter_text(r.type) << std::right << " counter " << std::setw(3) << static_cast<int>(r.counter)
          << "  length " << r.value_length << "  pointer " << hex(pointer_text(r.offset, r.counter));
      break;
    case RegionKind::kFreeExtent: out << " extent size " << r.value_length; break;
    case RegionKind::kNode:
      if (node_header(b, r))
        out << " level " << i16(b, r.offset + node::kLevel) << "  count " << i16(b, r.offset + node::kCount);
      break;
    case RegionKind::kFreedNode:
      if (node_header(b, r)) out << " next free " << i32(b, r.offset + node::kNextFree);
      break;
    default: break;
  }
  out << "\n";
}

}  // namespace

DumpWriter::DumpWriter(std::ostream& out, ByteSource& source, bool json, const std::string& path)
    : out_(out), source_(source), json_(json) {
  if (json_) {
    // The path goes through json_text so that quotes and backslashes in it are escaped.
    out_ << "{\"file\":" << json_text(Json(path)) << ",\"size\":" << source.size() << ",\"regions\":[";
  } else {
    out_ << "    offset     size  kind\n";
  }
}

void DumpWriter::region(const Region& r) {
  // Output that failed is not worth the rest of a long walk's formatting.
  if (!out_) return;
  if (json_) {
    // The comma goes before each region except the first, so none is left over before the closing
    // bracket, even when the walk ends early.
    out_ << (regions_ == 0 ? "\n" : ",\n") << json_text(region_json(source_, r));
  } else {
    print_region(out_, source_, r);
  }
  // Once the output has failed neither counter moves, so finish then returns the unknown regions
  // met up to the failure.
  ++regions_;
  unknown_ += r.kind == RegionKind::kUnknown ? 1 : 0;
}

std::size_t DumpWriter::finish() {
  if (json_) out_ << "\n],\"unknown\":" << unknown_ << "}\n";
  return unknown_;
}

std::size_t print_dump(std::ostream& out, std::span<const std::uint8_t> bytes, const Report& report) {
  SpanSource source(bytes);
  DumpWriter dump(out, source, false, "");
  for (const Region& r : report.regions) dump.region(r);
  return dump.finish();
}

std::size_t print_dump_json(std::ostream& out, const std::string& path, std::span<const std::uint8_t> bytes,
                            const Report& report) {
  SpanSource source(bytes);
  DumpWriter dump(out, source, true, path);
  for (const Region& r : report.regions) dump.region(r);
  return dump.finish();
}

}  // namespace dbv::tools
