// The walk that repair and pack make of a DBV file: from offset 86 to its end,
// in file order and in bounded memory, every stretch of the file as a tree
// node, a value block, a free extent, or bytes it cannot place. Unlike the
// verifier's walk it goes on past damage by looking for the next place where
// the file makes sense again (a node, a run of sound regions, the end tag of a
// free extent that names the place of its start), and it tells how each
// damaged stretch could be mended.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "format/block.h"
#include "format/header.h"
#include "tools/repair/repair_reader.h"

namespace dbv::tools {

enum class PieceKind { kNode, kBlock, kFree, kUnplaced };

struct Piece {
  PieceKind kind = PieceKind::kUnplaced;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;       // bytes of the file it covers
  std::int32_t value_length = 0;  // a block's prefix length; a free extent's size
  std::uint8_t counter = 0;       // a block's update counter
  std::uint8_t type = 0;          // a block's type code
  // A node or free extent placed in spite of damage, or why bytes are unplaced.
  std::string note;
  // Unplaced bytes that begin with a block prefix whose length alone is wrong:
  // the length that makes the block end where the next region begins.
  bool restorable = false;
  std::int32_t restored_length = 0;
  // Unplaced bytes that run to the end of the file.
  bool to_end = false;
};

// What the header, the tree and the free-node list say, read with care: every
// node is visited once and the descent never leaves the file.
struct OldStructure {
  int height = 0;
  std::int32_t root = 0;
  std::int32_t free_node_head = 0;
  std::set<std::uint32_t> tree_nodes;
  std::set<std::uint32_t> listed_free_nodes;
  std::vector<std::string> problems;  // a sentence each: a cycle, a link outside the file ...
};
OldStructure read_old_structure(FileReader& reader);

class RepairWalk {
 public:
  static constexpr std::uint32_t kMinimumBlock = format::block::kMinSpace;

  // `nodes`: offsets the tree or the free-node list name, where a damaged
  // node is still taken for one.
  RepairWalk(FileReader& reader, const std::set<std::uint32_t>& nodes);

  // The next piece in file order; false at the end of the file.
  bool next(Piece* piece);
  std::uint64_t position() const { return pos_; }

 private:
  bool node_at(std::uint64_t p);
  // The end of the sound region at p, or 0.
  std::uint64_t sound_end(std::uint64_t p);
  bool sound_run(std::uint64_t p);
  bool looks_free(std::uint64_t p);
  bool block_fits(std::uint64_t p);
  std::string what_is_wrong(std::uint64_t p);
  bool restore_length(std::uint64_t p, std::uint64_t q, std::int32_t* length);

  FileReader& r_;
  const std::set<std::uint32_t>& nodes_;
  std::uint64_t pos_ = format::hdr::kSize;
};

}  // namespace dbv::tools
