// `dbv dump`: every region of the file in file order, one a line or as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "tools/common/byte_source.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

// Writes the dump region by region as the walk finds them (a large file has
// millions): the heading at once, each region, then the end.
class DumpWriter {
 public:
  DumpWriter(std::ostream& out, ByteSource& source, bool json, const std::string& path);
  void region(const Region& region);
  // The number of unknown regions.
  std::size_t finish();
  std::size_t regions() const { return regions_; }

 private:
  std::ostream& out_;
  ByteSource& source_;
  bool json_;
  std::size_t regions_ = 0;
  std::size_t unknown_ = 0;
};

// REQUIRES: `report` is the verifier's report on `bytes`. Both return the
// number of unknown regions.
std::size_t print_dump(std::ostream& out, std::span<const std::uint8_t> bytes, const Report& report);
std::size_t print_dump_json(std::ostream& out, const std::string& path, std::span<const std::uint8_t> bytes,
                            const Report& report);

}  // namespace dbv::tools
