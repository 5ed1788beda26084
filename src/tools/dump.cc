/*
 * Lists the regions of a verifier's report, as aligned text or as one JSON document, and counts
 * the unknown ones for the caller. Offsets, sizes and block facts come from the report, while a
 * node's level, count and free link are read from the file's bytes, so both arguments must belong
 * to the same file. Those reads happen only after node_header has shown that the header lies
 * inside the file.
 */
#include "tools/dump.h"

#include <iomanip>

#include "tools/codepage.h"
#include "tools/pointer_check.h"
#include "tools/row_sink.h"
#include "tools/type_codes.h"
#include "tools/value_json.h"

namespace dbv::tools {

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. The top byte is made unsigned
// before its shift so that it can't run into the sign bit of an int; FF FF FF FF gives -1. The
// caller must know that all four bytes exist.
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8u) | (b[at + 2] << 16u) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24u));
}
std::int16_t i16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8u));
}

// A node's header fields, when its 14 header bytes lie in the file.
bool node_header(std::span<const std::uint8_t> b, const Region& r) { return r.offset + 14ull <= b.size(); }

Json region_json(std::span<const std::uint8_t> b, const Region& r) {
  Json j{{"offset", r.offset}, {"size", r.length}, {"kind", region_name(r.kind)}};
  switch (r.kind) {
    case RegionKind::kBlock:
      j["type"] = r.type;
      j["letter"] = type_letter(r.type);
      j["counter"] = r.counter;
      j["length"] = r.value_length;
      j["pointer"] = hex(pointer_text(r.offset, r.counter));
      break;
    case RegionKind::kFreeExtent:
      j["extent_size"] = r.value_length;
      break;
    case RegionKind::kNode:
      // A node cut off by the end of the file is still listed, but without these two members.
      if (node_header(b, r)) {
        j["level"] = i16(b, r.offset + 12);
        j["count"] = i16(b, r.offset + 10);
      }
      break;
    case RegionKind::kFreedNode:
      // In a freed node the first four bytes are read as the link to the next free one.
      if (node_header(b, r)) j["next_free"] = i32(b, r.offset);
      break;
    default:
      break;
  }
  return j;
}

void print_region(std::ostream& out, std::span<const std::uint8_t> b, const Region& r) {
  out << std::setw(10) << r.offset << " " << std::setw(8) << r.length << "  ";
  bool details = r.kind == RegionKind::kBlock || r.kind == RegionKind::kFreeExtent ||
                 ((r.kind == RegionKind::kNode || r.kind == RegionKind::kFreedNode) && node_header(b, r));
  // The kind is padded only when details follow it, so the other lines end without trailing
  // blanks.
  if (details) {
    // Alignment stays set on a stream while a width lasts for one output, so right alignment is
    // put back for the number columns.
    out << std::left << std::setw(11) << region_name(r.kind) << std::right;
  } else {
    out << region_name(r.kind);
  }
  switch (r.kind) {
    case RegionKind::kBlock:
      // The casts make the stream print numbers; a byte-sized value would come out as a character.
      out << " type " << std::setw(2) << static_cast<int>(r.type) << " " << std::left << std::setw(7)
          << type_letter_text(r.type) << std::right << " counter " << std::setw(3) << static_cast<int>(r.counter)
          << "  length " << r.value_length << "  pointer " << hex(pointer_text(r.offset, r.counter));
      break;
    case RegionKind::kFreeExtent:
      out << " extent size " << r.value_length;
      break;
    case RegionKind::kNode:
      if (node_header(b, r)) out << " level " << i16(b, r.offset + 12) << "  count " << i16(b, r.offset + 10);
      break;
    case RegionKind::kFreedNode:
      if (node_header(b, r)) out << " next free " << i32(b, r.offset);
      break;
    default:
      break;
  }
  out << "\n";
}

}  // namespace

std::size_t print_dump(std::ostream& out, std::span<const std::uint8_t> bytes, const Report& report) {
  std::size_t unknown = 0;
  // The headings end where the columns do: 10 characters for the offset, a blank, then 8 for the
  // size.
  out << "    offset     size  kind\n";
  for (const Region& r : report.regions) {
    print_region(out, bytes, r);
    unknown += r.kind == RegionKind::kUnknown ? 1 : 0;
  }
  return unknown;
}

std::size_t print_dump_json(std::ostream& out, const std::string& path, std::span<const std::uint8_t> bytes,
                            const Report& report) {
  std::size_t unknown = 0;
  // Streamed region by region: a large file has millions of them.
  out << "{\"file\":" << json_text(Json(path)) << ",\"size\":" << bytes.size() << ",\"regions\":[";
  bool first = true;
  for (const Region& r : report.regions) {
    // The comma goes before each region but the first, so the array stays valid JSON even when
    // there are no regions.
    out << (first ? "\n" : ",\n") << json_text(region_json(bytes, r));
    first = false;
    unknown += r.kind == RegionKind::kUnknown ? 1 : 0;
  }
  // The count comes last because it is known only once the regions have been streamed.
  out << "\n],\"unknown\":" << unknown << "}\n";
  return unknown;
}

}  // namespace dbv::tools
