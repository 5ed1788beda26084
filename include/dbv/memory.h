// The run time's memory manager: blocks of at most 65535 bytes designated by
// 32-bit addresses, so that records kept in host memory can carry addresses.
//
// An address is segment:offset: the block number in the upper 16 bits (never
// 0) and the byte offset inside the block in the lower 16. Address 0 is no
// address. An address plus k designates byte k of the same block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dbv {

class Memory {
 public:
  static constexpr std::size_t kMaxBlock = 65535;

  Memory();
  virtual ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // A new zero-filled block of n bytes (n may be 0); 0 when n exceeds kMaxBlock,
  // every block number is in use, or may_allocate refuses it.
  std::uint32_t allocate(std::size_t n);
  // Releases the block that begins at `address`; false when no block begins there.
  bool release(std::uint32_t address);
  // The bytes [address, address + length) when they lie inside one live block,
  // otherwise null. A length of 0 needs only the address to lie in a block or at its end.
  std::uint8_t* resolve(std::uint32_t address, std::size_t length);
  // The number of bytes from `address` to the end of its block; 0 outside every block.
  std::size_t room(std::uint32_t address) const;

  std::size_t live_blocks() const { return live_blocks_; }
  std::size_t live_bytes() const { return live_bytes_; }

 protected:
  // Asked first by every allocate: whether a block of n bytes may be had now.
  // A memory that stands for a smaller or failing run time refuses some.
  virtual bool may_allocate(std::size_t /*n*/) { return true; }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    bool live = false;
  };
  std::vector<Block> blocks_;  // index = block number - 1
  std::vector<std::uint16_t> free_numbers_;
  std::size_t live_blocks_ = 0;
  std::size_t live_bytes_ = 0;
};

}  // namespace dbv
