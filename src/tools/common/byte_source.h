// Where the tools read a DBV file's bytes from: memory, or the file itself a
// page at a time, so that a file of any size is walked in bounded memory.
#pragma once

#include <cstdint>
#include <span>

namespace dbv::tools {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // The bytes [offset, offset + count), valid until the next call.
  // REQUIRES: offset + count <= size().
  virtual std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) = 0;
};

// Bytes already in memory.
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override {
    return bytes_.subspan(offset, count);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace dbv::tools
