// The undo line of a change record: the folder quoted so that Windows'
// command-line parsing (CommandLineToArgvW, the C runtime's) reads it back
// as it is.
#include <gtest/gtest.h>

#include <string>

#include "cli/record_document.h"

namespace fm::cli {
namespace {

TEST(QuotedArgument, WindowsReadsTheFolderBackAsItIs) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"C:\\PC LIS", "\"C:\\PC LIS\""},
      // A trailing backslash would escape the closing quote.
      {"C:\\PC LIS\\", "\"C:\\PC LIS\\\\\""},
      {"\\\\server\\share\\LIS\\\\", "\"\\\\server\\share\\LIS\\\\\\\\\""},
      // Backslashes before a quote, and the quote itself, are escaped.
      {"C:\\a\\\"b", "\"C:\\a\\\\\\\"b\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedArgument(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace fm::cli
