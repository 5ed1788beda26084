// `dbv info`: the header's fields and what the file holds, in numbers.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>

#include "tools/common/value_json.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

struct TypeTotal {
  std::size_t count = 0;
  std::uint64_t bytes = 0;  // value bytes, prefixes and fill left out
};

struct FileInfo {
  std::uint64_t file_size = 0;
  std::uint32_t signature = 0;
  std::int16_t last_handle = 0;  // the last writer's handle, alias and file name
  std::string last_alias;
  std::string last_file_name;
  int height = 0;
  std::int32_t root = 0;
  std::int32_t free_node_head = 0;
  std::int16_t file_lock = 0;
  std::int16_t share_mode = 0;
  std::size_t live_nodes = 0;
  std::size_t freed_nodes = 0;
  std::size_t free_extents = 0;
  std::uint64_t free_bytes = 0;  // whole extents, tags included
  std::uint64_t unknown_bytes = 0;
  std::map<std::uint8_t, TypeTotal> values;  // by type code
  std::size_t findings = 0;
};

// REQUIRES: bytes.size() >= 86 and `report` is the verifier's report on them.
FileInfo gather_info(std::span<const std::uint8_t> bytes, const Report& report);
// The same in two halves, for a walk that streams its regions: each region
// as it comes, then the header's 86 bytes and the report.
void count_region(FileInfo& info, const Region& region);
void add_header_facts(FileInfo& info, std::span<const std::uint8_t> header, std::uint64_t file_size,
                      const Report& report);
void print_info(std::ostream& out, const std::string& path, const FileInfo& info);
Json info_json(const std::string& path, const FileInfo& info);

}  // namespace dbv::tools
