// The randomized workload checker: random sequences of the entry points over
// two files and four handles (one exclusive, two shared writers of one file
// from two stores, one read-only), held against a shadow of every value the
// entry points reported stored. After every operation every live value must
// read back as stored, every released pointer must be refused, and the file
// must pass the whole structural check of `dbv check` with exactly the live
// values in it. A failing sequence is shrunk to the shortest one that still
// fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dbv::testing::model {

enum class Kind : std::uint8_t {
  kStore,          // a new value into an empty slot (or a replacement of a held one)
  kReplace,        // a held slot's value replaced by another, of any size and type
  kDelete,         // a held slot released
  kReadPart,       // part of a held string read by start and count
  kNextCount,      // V_NEXTCNT, then a replacement that must use that counter
  kBatch,          // V_FLOCK, a few replacements and releases, V_FUNLOCK
  kFill,           // many small values stored, each followed by a keeper
  kThin,           // every other filled value released: many free extents
  kDrain,          // every filled value released: the tree collapses
  kReopen,         // the exclusive file closed and opened again
  kReadOnlyVisit,  // the exclusive file closed, opened read-only elsewhere, then exclusive again
  kReadElement     // V_READELEM at a held pointer: reads bytes of any kind, changes nothing
};

struct Op {
  Kind kind = Kind::kStore;
  std::uint8_t handle = 0;  // 0 exclusive A, 1 and 2 shared B (two stores), 3 read-only B
  std::uint16_t slot = 0;
  std::uint32_t seed = 0;  // the value and the choices inside the operation
};

struct Options {
  bool journal = true;
  // The stores' files under the cache layer (host/cached_files.h), as where
  // no map of a file can be had.
  bool cached = false;
  // The values of one fill (half of them released by a thin): 4,000 free
  // extents make a tree of three levels, 150,000 one of four.
  std::uint32_t min_fill = 1;
  std::uint32_t max_fill = 600;
};

// A random sequence of `count` operations from `seed`.
std::vector<Op> generate(std::uint64_t seed, std::size_t count, const Options& options);

struct Outcome {
  bool failed = false;
  std::size_t at = 0;      // the failing operation's index
  std::string what;        // what was found
  int max_height = 0;      // the tallest tree seen in either file
  std::size_t checks = 0;  // values read back and refusals checked
};

// Runs the sequence on fresh in-memory files and stops at the first failure.
Outcome run(const std::vector<Op>& ops, const Options& options);

// The shortest sequence found that still fails (each removal kept only while
// the sequence fails), trying until `give_up` says so.
std::vector<Op> shrink(std::vector<Op> ops, const Options& options, const std::function<bool()>& give_up);

// One line per operation, as the checker runs it.
std::string describe(const std::vector<Op>& ops);

}  // namespace dbv::testing::model
