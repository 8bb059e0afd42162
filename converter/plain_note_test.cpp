/*
 * Compares whole captured note blocks byte for byte, so that a changed line end or altered text
 * byte shows.
 */
#include "converter/plain_note.h"

#include <gtest/gtest.h>

#include "testkit/capture_output.h"

namespace {

std::string PlainBlock(std::string_view title, std::string_view text) {
  return CaptureOutput([&](OutputFile& output) { WritePlainNote(output, title, text); });
}

}  // namespace

TEST(PlainNote, BlockLayout) {
  struct Case {
    std::string title, text, block;
  };
  // Empty text still gets its own line end: "Empty" is followed by five in a row. The last block's
  // 23 bytes are 5 of title, 4 of line ends, 8 of text and 6 of line ends.
  const Case cases[] = {
      {"Shopping", "eggs\r\nmilk", "Shopping\r\n\r\neggs\r\nmilk\r\n\r\n\r\n"},
      {"Empty", "", "Empty\r\n\r\n\r\n\r\n\r\n"},
      {"Ends in a break", "line\r\n", "Ends in a break\r\n\r\nline\r\n\r\n\r\n\r\n"},
      {"", "no title", "\r\n\r\nno title\r\n\r\n\r\n"},
      {"Bytes", std::string("\x01\x7f\xe9\xff\t \n\r", 8), std::string("Bytes\r\n\r\n\x01\x7f\xe9\xff\t \n\r\r\n\r\n\r\n", 23)},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainBlock(c.title, c.text), c.block) << c.title;
}
