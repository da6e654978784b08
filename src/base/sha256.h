// SHA-256 (FIPS 180-4), for the digests of what a tag shows and of the files
// in a backup archive.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace shelvane {

using Sha256Digest = std::array<uint8_t, 32>;

// Digest of bytes that arrive in pieces: Update any number of times, then
// Finish once.
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  Sha256Digest Finish();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  std::size_t block_len_ = 0;
  uint64_t total_len_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);

}  // namespace shelvane
