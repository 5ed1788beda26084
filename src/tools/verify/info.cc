/*
 * Collects a file's header fields, the sums over its regions and the verifier's totals in one
 * FileInfo, then prints that as text or JSON. count_region and add_header_facts fill different
 * fields, so a streaming walk can add regions as they come and the header once the report is
 * finished. gather_info does both for a file held in memory. The printers work from the FileInfo
 * alone and never go back to the bytes.
 */
#include "tools/verify/info.h"

#include <iomanip>
#include <sstream>

#include "format/bytes.h"
#include "format/header.h"
#include "tools/common/type_codes.h"

namespace dbv::tools {

namespace {

namespace hdr = format::hdr;

// Neither loader checks the range; what keeps them inside is that callers pass at least the 86
// header bytes.
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) { return format::load_i32(b.data() + at); }
std::int16_t i16(std::span<const std::uint8_t> b, std::size_t at) { return format::load_i16(b.data() + at); }

// A NUL-terminated name field; bytes outside printable ASCII show as '?'.
std::string name_field(std::span<const std::uint8_t> b, std::size_t at, std::size_t room) {
  std::string out;
  // The width is tested before the byte is read, so a field without a NUL stops at its end. The
  // bytes 41 9C 00 give "A?".
  for (std::size_t i = at; i < at + room && b[i] != 0; ++i)
    out += b[i] >= 0x20 && b[i] < 0x7F ? static_cast<char>(b[i]) : '?';
  return out;
}

std::string hex32(std::uint32_t v) {
  std::ostringstream s;
  // The width applies just to the next item, so it has to follow the "0x": the value 0x1A comes
  // out as 0x0000001A.
  s << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << v;
  return s.str();
}

}  // namespace

// Header and node regions add nothing here, since the node counts are taken from the report.
void count_region(FileInfo& info, const Region& r) {
  if (r.kind == RegionKind::kFreeExtent) info.free_bytes += r.length;
  if (r.kind == RegionKind::kUnknown) info.unknown_bytes += r.length;
  if (r.kind == RegionKind::kBlock) {
    // The first block of a type creates its entry with zero totals, so types that do not occur are
    // absent from the map and from both outputs.
    TypeTotal& t = info.values[r.type];
    ++t.count;
    t.bytes += static_cast<std::uint32_t>(r.value_length);
  }
}

// The span may hold the header alone, which is why the size of the whole file is passed
// separately.
void add_header_facts(FileInfo& info, std::span<const std::uint8_t> b, std::uint64_t file_size, const Report& report) {
  info.file_size = file_size;
  info.signature = format::load_u32(b.data());
  info.last_handle = i16(b, hdr::kHandle);
  info.last_alias = name_field(b, hdr::kAlias, hdr::kAliasWidth);
  info.last_file_name = name_field(b, hdr::kFileName, hdr::kFileNameWidth);
  info.height = i16(b, hdr::kHeight);
  info.free_node_head = i32(b, hdr::kFreeNodeHead);
  // The root is the path entry of the top level, so a height of 3 reads slot 2. A damaged height
  // outside the valid range leaves root at 0 instead of indexing past the path.
  if (info.height >= 1 && info.height <= hdr::kMaxLevels) info.root = i32(b, hdr::path_slot(info.height - 1));
  info.file_lock = i16(b, hdr::kFileLock);
  info.share_mode = i16(b, hdr::kShareMode);
  info.live_nodes = report.live_nodes;
  info.freed_nodes = report.freed_nodes;
  info.free_extents = report.free_extents;
  // finding_count includes the findings that were dropped, which the size of the list would miss.
  info.findings = report.finding_count();
}

FileInfo gather_info(std::span<const std::uint8_t> b, const Report& report) {
  FileInfo info;
  add_header_facts(info, b, b.size(), report);
  for (const Region& r : report.regions) count_region(info, r);
  return info;
}

void print_info(std::ostream& out, const std::string& path, const FileInfo& info) {
  std::size_t values = 0;
  for (const auto& [code, t] : info.values) values += t.count;
  out << "file:            " << path << "\n"
      << "size:            " << info.file_size << " bytes\n"
      << "signature:       " << hex32(info.signature) << "\n"
      << "last writer:     handle " << info.last_handle << ", alias \"" << info.last_alias << "\", file name \""
      << info.last_file_name << "\"\n"
      << "whole-file lock: " << info.file_lock << ", share mode " << info.share_mode << " (as last written)\n"
      << "tree height:     " << info.height << "\n"
      << "root node:       " << info.root << "\n"
      << "tree nodes:      " << info.live_nodes << "\n"
      << "free-node list:  " << info.freed_nodes << " nodes, head " << info.free_node_head << "\n"
      << "free extents:    " << info.free_extents << ", " << info.free_bytes << " bytes\n"
      << "values:          " << values << "\n";
  for (const auto& [code, t] : info.values) {
    out << "  type " << std::setw(3) << static_cast<int>(code) << " " << std::left << std::setw(7)
        << type_letter_text(code) << std::setw(17) << type_name(code) << std::right << std::setw(9) << t.count
        << (t.count == 1 ? " value,  " : " values, ") << t.bytes << " bytes\n";
  }
  // This line and the next appear only when there is something to tell, whereas the JSON carries
  // both figures even at zero.
  if (info.unknown_bytes != 0) out << "unplaced bytes:  " << info.unknown_bytes << "\n";
  if (info.findings != 0) out << "findings:        " << info.findings << " (see dbv check)\n";
}

Json info_json(const std::string& path, const FileInfo& info) {
  Json types = Json::array();
  // The map is ordered by type code, so the array comes out ascending by type.
  for (const auto& [code, t] : info.values) {
    types.push_back(Json{{"type", code},
                         {"letter", type_letter(code)},
                         {"name", type_name(code)},
                         {"count", t.count},
                         {"bytes", t.bytes}});
  }
  return Json{{"file", path},
              {"size", info.file_size},
              {"signature", info.signature},
              {"last_handle", info.last_handle},
              {"last_alias", info.last_alias},
              {"last_file_name", info.last_file_name},
              {"file_lock", info.file_lock},
              {"share_mode", info.share_mode},
              {"height", info.height},
              {"root", info.root},
              {"tree_nodes", info.live_nodes},
              {"free_node_head", info.free_node_head},
              {"free_node_list", info.freed_nodes},
              {"free_extents", info.free_extents},
              {"free_bytes", info.free_bytes},
              {"unplaced_bytes", info.unknown_bytes},
              {"values", types},
              {"findings", info.findings}};
}

}  // namespace dbv::tools
