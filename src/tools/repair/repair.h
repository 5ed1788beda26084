// `dbv repair`: rebuilds the free-space tree and the free-node list of a DBV
// file from a walk of its bytes, leaving every value block where it is, so
// that every pointer the application's tables hold stays valid.
//
// Free extents the walk finds become the new tree's entries, their tags
// written anew at both ends; every node the walk finds (in the old tree, on
// the old list, or lost) goes on the new free-node list, from which the new
// tree takes its nodes. Bytes the walk cannot place never become free space:
// they are kept as a block of type 21, which the store never writes, never
// releases and never replaces, so the file is sound and the bytes stay as
// they were behind their first six (a block prefix whose length alone is
// damaged gets the length that ends it where the next region begins).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbv/files.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

struct RepairOptions {
  bool backup = true;
  // Called now and then with what is being done, the bytes done and the total.
  std::function<void(const std::string& phase, std::uint64_t done, std::uint64_t total)> progress;
  // A file whose signature alone is damaged is no DBV file to the store; with
  // this, one whose height and root node (and first root) are sound is taken
  // for one, and its signature is written back.
  bool mend_signature = false;
};

struct UnplacedRegion {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::string reason;
  std::string action;  // what repair made of it
};

struct RepairResult {
  bool repaired = false;       // the file was replaced by a sound one
  bool already_sound = false;  // the file was sound and is left as it was
  std::string problem;         // why not, when it was not

  // What the walk found.
  std::uint64_t file_size = 0;
  int old_height = 0;
  std::size_t old_tree_nodes = 0;
  std::size_t old_free_nodes = 0;
  std::vector<std::string> old_problems;
  std::size_t nodes_found = 0;
  std::size_t lost_nodes = 0;  // neither in the old tree nor on the old list
  std::size_t value_blocks = 0;
  std::uint64_t value_bytes = 0;  // the blocks' space in the file
  std::size_t free_extents = 0;
  std::uint64_t free_bytes = 0;
  std::vector<std::string> mended;  // damage placed all the same: a node's header, a free tag
  std::vector<UnplacedRegion> unplaced;
  std::uint64_t unplaced_bytes = 0;

  // What it rebuilt.
  int height = 0;
  std::size_t tree_nodes = 0;
  std::size_t free_nodes = 0;
  std::uint64_t new_size = 0;
  std::vector<Finding> remaining;  // the check's findings on a rebuilt file that is not sound
  std::string backup;              // where the original was kept
};

RepairResult repair_dbv(Files& files, const std::string& path, const RepairOptions& options = {});

}  // namespace dbv::tools
