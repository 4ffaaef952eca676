/*
 * Feeds known messages to the MD5 code in pieces of several sizes and compares each digest,
 * written as lower-case hex, with the expected text, so that the way the input is split cannot
 * change the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/md5.h"

namespace fm {
namespace {

std::string md5Of(std::string_view data, std::size_t chunk) {
  Md5 md5;
  // An empty text makes no update call, so the first case checks finish on a fresh object; substr
  // cuts the last piece to what is left.
  for (std::size_t pos = 0; pos < data.size(); pos += chunk) md5.update(data.substr(pos, chunk));
  Result<Md5Digest> digest = md5.finish();
  EXPECT_TRUE(digest);
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  if (digest) {
    for (const std::uint8_t b : digest.value()) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 0x0F];
    }
  }
  return hex;
}

// The examples of RFC 1321, and a long input fed in pieces of any size.
TEST(Md5, KnownDigestsWhateverTheChunking) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases) {
    // 63 is one short of MD5's 64-byte block, so pieces straddle the block borders; size + 1 gives
    // the text in one call.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{63}, std::size_t{4096}, c.text.size() + 1}) {
      if (chunk == 1 && c.text.size() > 1000) continue;
      EXPECT_EQ(md5Of(c.text, chunk), c.digest) << c.text.substr(0, 20) << " in pieces of " << chunk;
    }
  }
}

}  // namespace
}  // namespace fm
