// What the runner writes to a terminal for the log's pieces of text.
#include "tools/cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row: the pieces handed to Escape in turn, and what the terminal should get for them.
struct Case {
  const char* name;
  std::vector<std::u16string> pieces;
  std::string shown;  // everything written, Finish() included
};

// One TerminalText serves every piece, so a CR held at one piece's end is settled by the next
// piece; Finish comes last and writes a CR still held as "\\r".
std::string Show(const std::vector<std::u16string>& pieces) {
  TerminalText text;
  std::string out;
  for (const std::u16string& piece : pieces) out += text.Escape(piece);
  return out + text.Finish();
}

}  // namespace

TEST(TerminalText, ShowsControlCharactersEscapedAndKeepsLineEnds) {
  // A CR goes out raw only when an LF follows it, even in the next piece or past an empty one:
  // {"line\r", "next"} gives "line\\rnext".
  const Case cases[] = {
      {"plain text and both line ends", {u"one\r\ntwo\nthree \u6578\u64da\\x1b"}, "one\r\ntwo\nthree 數據\\x1b"},
      {"C0 controls", {std::u16string(u"a\x1b[2J\x07\tb\0c", 10)}, "a\\x1b[2J\\x07\\tb\\x00c"},
      {"DEL and the C1 range's edges", {u"\x7e\x7f\x80\x9b\x9f\xa0"}, "~\\x7f\\u0080\\u009b\\u009f\u00a0"},
      {"a CR alone, before text and before a CR", {u"a\rb\r\r\n"}, "a\\rb\\r\r\n"},
      {"CR at a piece's end, LF at the next one's start", {u"line\r", u"\nnext\r\n"}, "line\r\nnext\r\n"},
      {"CR at a piece's end, text next", {u"line\r", u"next"}, "line\\rnext"},
      {"CR at the very end", {u"line\r"}, "line\\r"},
      {"CR held across an empty piece", {u"line\r", u"", u"\n"}, "line\r\n"},
      {"a surrogate pair next to a control", {u"\U0001F697\x1b"}, "\U0001F697\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(c.pieces), c.shown);
  }
}
