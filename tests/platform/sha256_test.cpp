/*
 * Checks the hash against fixed digests through one helper, which cuts the input into pieces,
 * feeds them in order to a single Sha256 object and returns the result as hex text.
 */
#include <gtest/gtest.h>

#include "platform/sha256.h"

namespace fm {
namespace {

std::string digestOf(std::string_view data, std::size_t chunk) {
  Sha256 sha;
  // Empty data never enters the loop, so finish runs without an update. chunk must be above zero,
  // or pos would not advance.
  for (std::size_t pos = 0; pos < data.size(); pos += chunk) sha.update(data.substr(pos, chunk));
  Result<Sha256Digest> digest = sha.finish();
  EXPECT_TRUE(digest);
  return digest ? toHex(digest.value()) : std::string();
}

TEST(Sha256, KnownDigests) {
  // FIPS 180-4 examples and the digest of empty input.
  EXPECT_EQ(digestOf("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digestOf("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 64),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, StreamingDoesNotDependOnChunking) {
  const std::string million(1000000, 'a');
  const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(digestOf(million, million.size()), expected);
  EXPECT_EQ(digestOf(million, 4096), expected);
  // 4093 is no multiple of the 64-byte block, so pieces end inside blocks.
  EXPECT_EQ(digestOf(million, 4093), expected);
}

}  // namespace
}  // namespace fm
