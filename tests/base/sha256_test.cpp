// SHA-256 against the FIPS 180-4 / NIST test vectors.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelvane {
namespace {

// Checks the hash in two ways: known messages against published digests, and one buffer fed in
// pieces against its digest taken in one go. This helper lends a text's bytes to the hash without
// copying, so the string must outlive the span; the table's messages do.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, MatchesTheStandardVectors) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  // Padding adds at least one byte and an 8-byte length to 64-byte blocks: 55 + 9 = 64 fits one
  // block, 56 + 9 = 65 needs a second. A 64-byte message fills its block, so the padding takes
  // another one.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55 and 56 bytes: the length still fits in the last block, and no longer does.
      {"55 bytes", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sha256Hex(Sha256Of(Bytes(c.message))), c.digest);
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::vector<uint8_t> bytes(1000);
  // Neighbouring 64-byte blocks differ under this pattern, so hashing one twice in place of the
  // next would change the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const Sha256Digest whole = Sha256Of(bytes);
  // Sizes just under, at and over the 64-byte block exercise leftovers carried between updates;
  // 200 covers several blocks in one call.
  for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    SCOPED_TRACE(piece);
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece may be shorter: with 65, fifteen pieces cover 975 bytes and 25 remain.
      hash.Update(std::span<const uint8_t>(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(hash.Finish(), whole);
  }
}

}  // namespace
}  // namespace shelvane
