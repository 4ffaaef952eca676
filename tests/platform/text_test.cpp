#include <gtest/gtest.h>

#include "platform/text.h"

namespace fm {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  D:\\LIS  ", "D:\\LIS"},
      {"zh-TW\r\n", "zh-TW"},
      {"\xE3\x80\x80\xE3\x80\x80", ""},                       // U+3000 ideographic space
      {"\xC2\x85" "en" "\xC2\xA0", "en"},                     // U+0085, U+00A0
      {"\xE1\x9A\x80" "a" "\xE2\x80\x8A\xE2\x80\xA8", "a"},   // U+1680, U+200A, U+2028
      {"\xE2\x80\xAF" "a b" "\xE2\x81\x9F", "a b"},           // U+202F, U+205F
      {"\xEF\xBB\xBFzh-CN", "\xEF\xBB\xBFzh-CN"},             // a byte-order mark stays
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},               // U+200B is not white space
      {" \x80 ", "\x80"},                                     // invalid bytes are kept
      {"\xC2 ", "\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

// A folder pasted as Explorer copies a path, or typed with blanks around it.
TEST(Text, FolderArgumentDropsBlanksAndOnePairOfQuotes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\"D:\\Program Files\\PC LIS\"", "D:\\Program Files\\PC LIS"},
      {"  \"D:\\PC LIS\"\t", "D:\\PC LIS"},
      {"\" D:\\PC LIS \"", "D:\\PC LIS"},
      {"\xE3\x80\x80\"D:\\LIS\"\xE3\x80\x80", "D:\\LIS"},
      {"D:\\PC LIS", "D:\\PC LIS"},
      {"\"\"", ""},
      {" \" \" ", ""},
      {"\"", "\""},                  // one quote is no pair
      {"\"D:\\LIS", "\"D:\\LIS"},   // nor is a quote on one side
      {"\"\"D:\\LIS\"\"", "\"D:\\LIS\""},  // one pair only
  };
  for (const auto& c : cases) EXPECT_EQ(folderArgument(c.in), c.out) << c.in;
}

// A buffer kept across texts takes memory by powers of two, whatever its
// old capacity; its content stays.
TEST(Text, ReserveBufferKeepsContentAndGrowsByPowersOfTwo) {
  std::string buffer;
  buffer.reserve(1000000);
  buffer = "content";
  reserveBuffer(buffer, 1100000);
  EXPECT_EQ(buffer, "content");
  EXPECT_EQ(buffer.capacity(), std::size_t{1} << 21);
  reserveBuffer(buffer, 10);  // never shrinks
  EXPECT_EQ(buffer.capacity(), std::size_t{1} << 21);
  std::string empty;
  empty.reserve(3000000);
  empty.clear();
  reserveBuffer(empty, 3000001);
  EXPECT_EQ(empty.capacity(), std::size_t{1} << 22);
}

}  // namespace
}  // namespace fm
