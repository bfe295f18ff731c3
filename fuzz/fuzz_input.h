#pragma once
// The fuzzer's bytes read one at a time; past the end every byte reads as 0, so a harness
// never has to check the length before it takes a byte.

#include <cstddef>
#include <cstdint>

namespace vorlap::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace vorlap::fuzz
