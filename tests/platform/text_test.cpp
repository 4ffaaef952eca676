#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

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
      {"\xE3\x80\x80\xE3\x80\x80", ""},  // U+3000 ideographic space
      {"\xC2\x85"
       "en"
       "\xC2\xA0",
       "en"},  // U+0085, U+00A0
      {"\xE1\x9A\x80"
       "a"
       "\xE2\x80\x8A\xE2\x80\xA8",
       "a"},  // U+1680, U+200A, U+2028
      {"\xE2\x80\xAF"
       "a b"
       "\xE2\x81\x9F",
       "a b"},                                     // U+202F, U+205F
      {"\xEF\xBB\xBFzh-CN", "\xEF\xBB\xBFzh-CN"},  // a byte-order mark stays
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},               // U+200B is not white space
      {" \x80 ", "\x80"},  // invalid bytes are kept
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
      {"\"", "\""},                        // one quote is no pair
      {"\"D:\\LIS", "\"D:\\LIS"},          // nor is a quote on one side
      {"\"\"D:\\LIS\"\"", "\"D:\\LIS\""},  // one pair only
  };
  for (const auto& c : cases) EXPECT_EQ(folderArgument(c.in), c.out) << c.in;
}

// Reads one PowerShell single-quoted string at the start of line, by
// PowerShell's rule: inside, nothing expands; any single-quote character
// (ASCII or U+2018 to U+201B) ends the string unless another one follows,
// which then stands for the second. Gives the string and what follows it.
std::optional<std::pair<std::string, std::string>> readPowerShellQuoted(std::string_view line) {
  const auto quoteAt = [&](std::size_t i) -> std::size_t {
    if (i < line.size() && line[i] == '\'') return 1;
    // U+2018..U+201B: E2 80 98..9B
    if (i + 2 < line.size() && static_cast<unsigned char>(line[i]) == 0xE2 &&
        static_cast<unsigned char>(line[i + 1]) == 0x80 && static_cast<unsigned char>(line[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(line[i + 2]) <= 0x9B)
      return 3;
    return 0;
  };
  std::size_t n = quoteAt(0);
  if (n == 0) return std::nullopt;
  std::string value;
  for (std::size_t i = n; i < line.size();) {
    if (const std::size_t q = quoteAt(i)) {
      if (const std::size_t next = quoteAt(i + q)) {
        value += line.substr(i + q, next);
        i += q + next;
        continue;
      }
      return std::pair{value, std::string(line.substr(i + q))};
    }
    value += line[i++];
  }
  return std::nullopt;  // never closed
}

// Reads one word of a POSIX shell made of single-quoted parts and
// backslash-escaped characters, up to a blank: nothing inside quotes
// expands. Gives the word and what follows it.
std::optional<std::pair<std::string, std::string>> readPosixWord(std::string_view line) {
  std::string value;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ') {
    if (line[i] == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      value += line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[i + 1];
      i += 2;
    } else {
      return std::nullopt;  // an unquoted character: it could expand
    }
  }
  return std::pair{value, std::string(line.substr(i))};
}

// Folder names that a shell would expand, split or cut short if they were
// not quoted whole: each reads back as it is, by each shell's rule.
TEST(Text, ShellQuotingKeepsEveryNameWhole) {
  const std::string names[] = {
      "D:\\PC LIS",
      "/srv/d13 $HOME `id`",
      "C:\\PC LIS %USERNAME% $env:TEMP",
      "O'Brien's LIS",
      "\xE2\x80\x98"
      "curly"
      "\xE2\x80\x99 \xE2\x80\x9A"
      "quotes"
      "\xE2\x80\x9B",
      "'",
      "''",
      "",
      "tab\there; rm -rf x & echo $(id) | \\",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string ps = powerShellQuoted(name);
    const auto psRead = readPowerShellQuoted(ps + " restore");
    ASSERT_TRUE(psRead);
    EXPECT_EQ(psRead->first, name);
    EXPECT_EQ(psRead->second, " restore");
    const std::string sh = posixShellQuoted(name);
    const auto shRead = readPosixWord(sh + " restore");
    ASSERT_TRUE(shRead);
    EXPECT_EQ(shRead->first, name);
    EXPECT_EQ(shRead->second, " restore");
  }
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
