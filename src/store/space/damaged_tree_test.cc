// Allocation and release on files whose tree and header are damaged at random:
// the store may do odd things with such a file, but it must not crash, hang,
// or touch memory outside its buffers.
#include <gtest/gtest.h>

#include <random>

#include "store/space/allocator.h"
#include "store/space/node_cache.h"
#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

using testing::SpaceFile;

TEST(DamagedTree, AllocationAndReleaseNeverCrash) {
  SpaceFile sound;
  std::vector<std::int32_t> blocks;
  for (int i = 0; i < 400; ++i) blocks.push_back(sound.put(10 + i % 9));
  for (int i = 0; i < 400; i += 2) sound.drop(blocks[i]);
  sound.flush();
  const std::vector<std::uint8_t> original = sound.bytes();

  std::mt19937 rng(99);
  int done = 0;
  for (int round = 0; round < 150; ++round) {
    SpaceFile f;
    f.files.set_capacity(4 << 20);  // a damaged link far out cannot grow the file without end
    f.bytes() = original;
    // Damage node bytes (and now and then the tree's fields in the header).
    for (int k = 0; k < 1 + static_cast<int>(rng() % 8); ++k) {
      std::size_t at = 86 + rng() % (original.size() - 86);
      f.bytes()[at] = static_cast<std::uint8_t>(rng());
    }
    if (round % 5 == 0) f.bytes()[40 + rng() % 38] = static_cast<std::uint8_t>(rng());
    std::int16_t handle = f.header().handle();
    std::copy(f.bytes().begin(), f.bytes().begin() + hdr::kReadSize, f.header().bytes());
    f.header().set_handle(handle);
    invalidate_buffers(f.core);
    f.core.st.current_area = 0;
    for (int op = 0; op < 30; ++op) {
      if (rng() % 2 == 0) {
        std::int32_t at = 0;
        done += allocate_block(f.core, static_cast<std::int32_t>(rng() % 40), &at) ? 1 : 0;
      } else {
        done += release_block(f.core, blocks[1 + 2 * (rng() % 200)]) ? 1 : 0;
      }
      flush_nodes(f.core);
    }
  }
  EXPECT_GT(done, 1000);  // the damage was local: most operations still went through
}

}  // namespace
}  // namespace dbv::store
