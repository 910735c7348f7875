/*
 * Tests CStdioFile as a text line reader. Each case writes raw bytes into a temporary folder,
 * opens them through an application path with backslash separators, then reads lines with
 * ReadString, a bounded ReadString or ReadLinePiece. ReadAll drains a reader and also checks that
 * the end of a file stays the end and that a failed read empties the output. The cases cover line
 * ends, non-ASCII bytes, paths below the current directory, reading with no file open, Close,
 * failed opens, reopening, and how a bound splits a line.
 */
#include "platform/files/stdio_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Read flag combined with the text type; every Open in these tests passes this mode.
constexpr UINT kTextRead = CStdioFile::modeRead | CStdioFile::typeText;

class StdioFileTest : public ::testing::Test {
 protected:
  // If the temporary folder could not be made, the test stops before any file is written.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Writes `bytes` to `name` in the test folder and returns the application path to it.
  CString MakeFile(const std::string& name, std::string_view bytes) {
    EXPECT_TRUE(WriteFileBytes(dir_.Join(name), bytes));
    // WriteFileBytes gets the UTF-8 path, but the caller gets the folder and name joined by a
    // backslash and converted, which is the form Open is tested with.
    return FromUtf8(dir_.path()) + u"\\" + FromUtf8(name);
  }

  // Every line ReadString gives until it returns FALSE; checks that the FALSE call
  // empties the line and that the end stays the end.
  static std::vector<std::u16string> ReadAll(CStdioFile& file) {
    std::vector<std::u16string> lines;
    CString line;
    while (file.ReadString(line)) lines.push_back(line.str());
    // The failing call must clear `line`, so text from the last real line is never mistaken for a
    // read.
    EXPECT_TRUE(line.IsEmpty());
    // A non-empty sentinel shows that the second failing call clears the string itself rather than
    // leaving it untouched.
    line = u"sentinel";
    EXPECT_FALSE(file.ReadString(line)) << "the end of the file stays the end";
    EXPECT_TRUE(line.IsEmpty());
    return lines;
  }

  ScopedTempDir dir_;
};

TEST_F(StdioFileTest, SplitsLines) {
  std::string longLine;
  // Cycles 'a' to 'z' (i = 27 gives 'a' + 1 = 'b'). Every byte is ASCII, so the widening copy on
  // the next line yields the same characters.
  for (int i = 0; i < 100000; ++i) longLine += static_cast<char>('a' + i % 26);
  std::u16string longLine16(longLine.begin(), longLine.end());

  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> expected;
  };
  // Only LF ends a line, and only the single CR right before it is dropped; other CRs stay in the
  // text. A final line without an LF still counts, and an empty file gives no lines. A byte above
  // 0x7F becomes the code point of the same value (0xE9 gives U+00E9), and NUL stays inside its
  // line.
  const std::vector<Row> rows = {
      {"LF", "one\ntwo\n", {u"one", u"two"}},
      {"CRLF", "one\r\ntwo\r\n", {u"one", u"two"}},
      {"mixed line ends", "one\r\ntwo\nthree\r\n", {u"one", u"two", u"three"}},
      {"lone CR kept", "a\rb\n", {u"a\rb"}},
      {"only the CR before LF dropped", "a\r\r\n", {u"a\r"}},
      {"no final line end", "one\ntwo", {u"one", u"two"}},
      {"final CR without LF kept", "one\r", {u"one\r"}},
      {"empty file", "", {}},
      {"single empty line", "\n", {u""}},
      {"single empty CRLF line", "\r\n", {u""}},
      {"empty line in the middle", "a\n\nb\n", {u"a", u"", u"b"}},
      {"empty line at the end", "a\n\n", {u"a", u""}},
      {"Latin-1 bytes", "caf\xE9 \xFF\n", {u"caf\u00E9 \u00FF"}},
      {"NUL byte inside a line", std::string("a\0b\nc\n", 6), {std::u16string(u"a\0b", 3), u"c"}},
      {"line of 100000 bytes", longLine + "\r\nend\n", {longLine16, u"end"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CStdioFile file;
    // Every row rewrites lines.txt and uses a fresh reader, so no state carries over from the row
    // before.
    ASSERT_TRUE(file.Open(MakeFile("lines.txt", row.bytes), kTextRead));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(ReadAll(file), row.expected);
  }
}

TEST_F(StdioFileTest, OpensThroughApplicationPath) {
  ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(dir_.Join("sub"))));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/caf\xC3\xA9.txt"), "hello\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.Join("sub/\xE5\x8D\xA1.txt"), "card\n"));
  CStdioFile file;
  // The file was created with the UTF-8 bytes of é, but it is opened by the UTF-16 character with
  // a doubled backslash, so Open must convert the name and accept the repeated separator.
  ASSERT_TRUE(file.Open(FromUtf8(dir_.path()) + u"\\\\sub\\caf\u00E9.txt", kTextRead));
  EXPECT_EQ(ReadAll(file), std::vector<std::u16string>{u"hello"});
  // Below the current directory, where the folders are walked one at a time.
  ScopedCurrentDir cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  // The same reader is reopened after ReadAll reached the end of the first file.
  ASSERT_TRUE(file.Open(u"sub/\u5361.txt", kTextRead));
  EXPECT_EQ(ReadAll(file), std::vector<std::u16string>{u"card"});
  // After this failure the reader must be closed, although it was open before the call.
  EXPECT_FALSE(file.Open(u"sub\\..\\sub\\caf\u00E9.txt", kTextRead)) << "no \"..\" on the way below it";
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(StdioFileTest, NotOpenReaderReadsNothing) {
  CStdioFile file;
  CString line(u"sentinel");
  EXPECT_FALSE(file.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());
  file.Close();  // closing a reader that was never open does nothing
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(StdioFileTest, CloseEndsReading) {
  CStdioFile file;
  ASSERT_TRUE(file.Open(MakeFile("a.txt", "one\ntwo\n"), kTextRead));
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  line = u"sentinel";
  // After Close, ReadString behaves as on a reader that was never opened: it fails and clears. The
  // second Close below must change nothing.
  EXPECT_FALSE(file.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(StdioFileTest, OpenFailures) {
  ASSERT_TRUE(std::filesystem::create_directory(PathFromUtf8(dir_.Join("folder"))));
  struct Row {
    const char* name;
    const char16_t* suffix;
  };
  const std::vector<Row> rows = {
      {"missing file", u"\\missing.txt"},
      {"missing parent", u"\\missing\\a.txt"},
      {"directory", u"\\folder"},
      {"directory with trailing separator", u"\\folder\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CStdioFile file;
    EXPECT_FALSE(file.Open(FromUtf8(dir_.path()) + row.suffix, kTextRead));
    EXPECT_FALSE(file.IsOpen());
    CString line(u"sentinel");
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());
  }
  CStdioFile file;
  // A null path is refused like a missing file.
  EXPECT_FALSE(file.Open(nullptr, kTextRead));
}

TEST_F(StdioFileTest, ReopenMovesToTheNewFile) {
  const CString first = MakeFile("first.txt", "first 1\nfirst 2\n");
  const CString second = MakeFile("second.txt", "second 1\nsecond 2\n");
  CStdioFile file;
  ASSERT_TRUE(file.Open(first, kTextRead));
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  // This Open comes mid-file on an open reader. The unread "first 2" must not appear; reading
  // restarts at the new file.
  ASSERT_TRUE(file.Open(second, kTextRead));
  EXPECT_EQ(ReadAll(file), (std::vector<std::u16string>{u"second 1", u"second 2"}));

  // A failed open leaves no reader behind, not the previous file.
  ASSERT_TRUE(file.Open(first, kTextRead));
  EXPECT_FALSE(file.Open(FromUtf8(dir_.path()) + u"\\missing.txt", kTextRead));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.ReadString(line));
}

}  // namespace

namespace {

// A bounded read keeps one character past the bound, so that the caller sees a line that is
// too long, and leaves the rest of the line unread: the next read goes on from there.
TEST_F(StdioFileTest, BoundedReadStopsOneCharacterPastTheBound) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string first;
    std::u16string next;
  };
  // The bound is 5. A line of up to 5 characters comes whole, with its line end consumed. A longer
  // line gives its first 6 characters, and the rest waits: "abcdef\n" leaves only the LF, so the
  // next read is an empty line. "abcde\rx\n" keeps the CR as the sixth character because no LF
  // follows it.
  const std::vector<Row> rows = {
      {"shorter line whole", "abc\nnext\n", u"abc", u"next"},
      {"line of the bound whole", "abcde\nnext\n", u"abcde", u"next"},
      {"line of the bound with CRLF", "abcde\r\nnext\n", u"abcde", u"next"},
      {"one past the bound", "abcdef\nnext\n", u"abcdef", u""},
      {"one past the bound with CRLF", "abcdef\r\nnext\n", u"abcdef", u""},
      {"CR right past the bound is part of the line", "abcde\rx\n", u"abcde\r", u"x"},
      {"long line cut", "abcdefghij\nnext\n", u"abcdef", u"ghij"},
      {"long line without a line end", "abcdefghij", u"abcdef", u"ghij"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CStdioFile file;
    ASSERT_TRUE(file.Open(MakeFile("bounded.txt", row.bytes), kTextRead));
    CString line;
    // Bound of 5 characters. The second read below is unbounded.
    ASSERT_TRUE(file.ReadString(line, 5));
    EXPECT_EQ(line.str(), row.first);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line.str(), row.next);
  }
}

// Read in pieces, every line comes whole and unchanged, however its line end falls against
// the pieces' bound: each line is its pieces joined, and only its last piece says Last.
TEST_F(StdioFileTest, PiecesOfALineJoinToTheLineWhereverTheBoundFalls) {
  using Piece = CStdioFile::LinePiece;
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  // With a bound of 4, "abcdefghi\n" comes as abcd, efgh, then i marked Last. A CR that falls at
  // or past the bound stays in the text when no LF follows it.
  const std::vector<Row> rows = {
      {"lines shorter than a piece", "ab\ncd\n", {u"ab", u"cd"}},
      {"line of one piece, then LF", "abcd\nx\n", {u"abcd", u"x"}},
      {"line of one piece, then CRLF", "abcd\r\nx\n", {u"abcd", u"x"}},
      {"CR at the bound without LF", "abc\rx\n", {u"abc\rx"}},
      {"CR past the bound without LF", "abcd\rx\n", {u"abcd\rx"}},
      {"CR before the end of the file", "abcd\r", {u"abcd\r"}},
      {"two pieces and a bit", "abcdefghi\n", {u"abcdefghi"}},
      {"line of two pieces at the end of the file", "abcdefgh", {u"abcdefgh"}},
      {"empty lines", "\n\r\n", {u"", u""}},
      {"empty file", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CStdioFile file;
    ASSERT_TRUE(file.Open(MakeFile("pieces.txt", row.bytes), kTextRead));
    std::vector<std::u16string> lines;
    std::u16string line;
    CString piece;
    // The cap of 100 reads ends the loop even if the reader never returns None.
    for (int reads = 0; reads < 100; ++reads) {
      const Piece read = file.ReadLinePiece(piece, 4);
      if (read == Piece::None) break;
      EXPECT_LE(piece.GetLength(), 4);
      line += piece.str();
      // Stores the finished line and resets the accumulator for the next one in one step.
      if (read == Piece::Last) lines.push_back(std::exchange(line, std::u16string()));
    }
    EXPECT_EQ(line, u"") << "no piece of a line is left without its Last";
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(file.ReadLinePiece(piece, 4), Piece::None) << "the end of the file stays the end";
    EXPECT_TRUE(piece.IsEmpty());
  }
}

}  // namespace
