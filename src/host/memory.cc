#include "dbv/memory.h"

#include <cstring>

namespace dbv {

namespace {
constexpr std::size_t kMaxBlocks = 65535;  // block numbers 1 to 65535
std::uint32_t number_of(std::uint32_t address) { return address >> 16; }
std::uint32_t offset_of(std::uint32_t address) { return address & 0xFFFF; }
}  // namespace

Memory::Memory() = default;
Memory::~Memory() = default;

std::uint32_t Memory::allocate(std::size_t n) {
  if (!may_allocate(n)) return 0;
  if (n > kMaxBlock) return 0;
  if (free_numbers_.empty() && blocks_.size() >= kMaxBlocks) return 0;
  // What may throw comes first: a heap that has no room changes nothing here.
  // The list of free numbers always has room for every block's, so that a
  // release (in a destructor, say) never allocates.
  auto bytes = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);  // value-initialised: zero-filled
  if (free_numbers_.empty()) {
    if (free_numbers_.capacity() < blocks_.size() + 1) free_numbers_.reserve(2 * (blocks_.size() + 1));
    blocks_.emplace_back();
  }
  std::size_t index;
  if (!free_numbers_.empty()) {
    index = free_numbers_.back();
    free_numbers_.pop_back();
  } else {
    index = blocks_.size() - 1;
  }
  Block& b = blocks_[index];
  b.bytes = std::move(bytes);
  b.size = n;
  b.live = true;
  ++live_blocks_;
  live_bytes_ += n;
  return static_cast<std::uint32_t>(index + 1) << 16;
}

bool Memory::release(std::uint32_t address) {
  std::uint32_t number = number_of(address);
  if (number == 0 || number > blocks_.size() || offset_of(address) != 0) return false;
  Block& b = blocks_[number - 1];
  if (!b.live) return false;
  free_numbers_.push_back(static_cast<std::uint16_t>(number - 1));  // within its capacity
  live_bytes_ -= b.size;
  --live_blocks_;
  b.bytes.reset();
  b.size = 0;
  b.live = false;
  return true;
}

std::uint8_t* Memory::resolve(std::uint32_t address, std::size_t length) {
  std::uint32_t number = number_of(address);
  if (number == 0 || number > blocks_.size()) return nullptr;
  Block& b = blocks_[number - 1];
  std::size_t offset = offset_of(address);
  // The offset is checked first so that the subtraction cannot wrap; offset == size passes with
  // length 0.
  if (!b.live || offset > b.size || length > b.size - offset) return nullptr;
  return b.bytes.get() + offset;
}

std::size_t Memory::room(std::uint32_t address) const {
  std::uint32_t number = number_of(address);
  if (number == 0 || number > blocks_.size()) return 0;
  const Block& b = blocks_[number - 1];
  std::size_t offset = offset_of(address);
  if (!b.live || offset > b.size) return 0;
  return b.size - offset;
}

}  // namespace dbv
