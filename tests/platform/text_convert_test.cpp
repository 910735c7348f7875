#include "platform/core/text_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(MultiByteToWideChar, ConvertsUtf8AndCountsAsTheSystemCallDoes) {
  struct Row {
    const char* name;
    std::string input;
    int length;
    std::u16string expected;  // terminator included when length is -1
  };
  const Row rows[] = {
      {"ascii with terminator", "abc", -1, std::u16string(u"abc", 4)},
      {"explicit length", "abcdef", 3, u"abc"},
      {"traditional chinese", "數據下載", -1, std::u16string(u"數據下載", 5)},
      {"latin-1 byte alone is malformed", "caf\xe9", 4, u"caf\uFFFD"},
      {"truncated sequence", "\xe6\x95", 2, u"\uFFFD"},
#ifndef _WIN32
      // How many replacement characters a byte that never starts a character costs is the
      // system's own on Windows (one for each byte).
      {"overlong encoding", "\xc0\xaf", 2, u"\uFFFD"},
#endif
      {"astral plane", "\xf0\x9f\x98\x80", 4, u"\U0001F600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int needed = MultiByteToWideChar(CP_UTF8, 0, row.input.c_str(), row.length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(row.expected.size()));
    std::u16string out(static_cast<size_t>(needed), u'?');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, row.input.c_str(), row.length, out.data(), needed), needed);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(MultiByteToWideChar, WritesNothingWhenTheBufferIsTooSmall) {
  for (UINT codePage : {CP_ACP, CP_UTF8}) {
    SCOPED_TRACE(codePage);
    char16_t out[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, "abc", -1, out, 3), 0);
    EXPECT_EQ(out[0], u'x');
  }
}

TEST(WideCharToMultiByte, RoundTripsAndReplacesLoneSurrogates) {
  std::u16string text = u"é數\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// CP_ACP names the code page GetACP reports, both ways. On POSIX that is UTF-8; on Windows
// it is the system's, which the test run may set (Wine takes it from the locale) and then
// names in TARVELLO_TEST_ANSI_CODE_PAGE.
TEST(AnsiCodePage, IsTheCodePageGetAcpNames) {
#ifndef _WIN32
  EXPECT_EQ(GetACP(), CP_UTF8);
#endif
  if (const char* expected = std::getenv("TARVELLO_TEST_ANSI_CODE_PAGE")) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
  const std::string bytes = "caf\xe9 \x80\x81 \xa4\x55\xbc\xc6 \xc3\xa9";
  char16_t viaAcp[32] = {};
  char16_t viaNumber[32] = {};
  const int length = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, viaAcp, 32);
  ASSERT_GT(n, 0);
  ASSERT_EQ(MultiByteToWideChar(GetACP(), 0, bytes.data(), length, viaNumber, 32), n);
  EXPECT_EQ(std::u16string(viaAcp, static_cast<size_t>(n)), std::u16string(viaNumber, static_cast<size_t>(n)));
  char narrow[64] = {};
  const int m = WideCharToMultiByte(CP_ACP, 0, viaAcp, n, narrow, sizeof narrow, nullptr, nullptr);
  ASSERT_GT(m, 0);
  char byNumber[64] = {};
  ASSERT_EQ(WideCharToMultiByte(GetACP(), 0, viaAcp, n, byNumber, sizeof byNumber, nullptr, nullptr), m);
  EXPECT_EQ(std::string(narrow, static_cast<size_t>(m)), std::string(byNumber, static_cast<size_t>(m)));
}

#ifdef _WIN32
// Windows converts with the system's tables: the Western and the Traditional Chinese code
// pages read their own bytes, whatever the ANSI code page of the run.
TEST(MultiByteToWideChar, ReadsTheSystemsCodePages) {
  struct Row {
    UINT codePage;
    std::string input;
    std::u16string expected;
  };
  const Row rows[] = {
      {1252, "caf\xe9 \x80", u"café €"},
      {950, "\xbc\xc6\xbe\xda\xa4\x55\xb8\xfc", u"數據下載"},
      {950, "a\xa1\xd1", u"a×"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    char16_t out[16] = {};
    const int n = MultiByteToWideChar(row.codePage, 0, row.input.data(), static_cast<int>(row.input.size()), out, 16);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n > 0 ? n : 0)), row.expected);
    char back[16] = {};
    BOOL usedDefault = TRUE;
    const int m = WideCharToMultiByte(row.codePage, 0, out, n, back, 16, nullptr, &usedDefault);
    EXPECT_EQ(std::string(back, static_cast<size_t>(m > 0 ? m : 0)), row.input);
    EXPECT_FALSE(usedDefault);
  }
  // A character that the code page does not hold becomes its default character.
  char narrow[4] = {};
  BOOL usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"數", 1, narrow, 4, nullptr, &usedDefault), 1);
  EXPECT_EQ(narrow[0], '?');
  EXPECT_TRUE(usedDefault);
}
#endif

// Where text cut to a size may be cut: never inside a character.
TEST(WholeCharactersLength, LeavesOutACharacterThatTheEndCuts) {
  struct Row {
    const char* name;
    UINT codePage;
    std::string text;
    int expected;
  };
  const Row rows[] = {
      {"utf-8 whole", CP_UTF8, "caf\xc3\xa9", 5},
      {"utf-8 two-byte cut", CP_UTF8, "caf\xc3", 3},
      {"utf-8 three-byte cut after two", CP_UTF8, "a\xe6\x95", 1},
      {"utf-8 four-byte cut after three", CP_UTF8, "ab\xf0\x9f\x98", 2},
      {"utf-8 four-byte whole", CP_UTF8, "ab\xf0\x9f\x98\x80", 6},
      {"utf-8 stray continuation bytes count alone", CP_UTF8, "a\x80\x80", 3},
      {"empty", CP_UTF8, "", 0},
#ifdef _WIN32
      {"1252: every byte is a character", 1252, "caf\xe9\xc3", 5},
      {"950 whole", 950, "\xbc\xc6\xbe\xda", 4},
      {"950 lead byte cut", 950, "\xbc\xc6\xbe", 2},
      // 0x55 is 'U' alone but here the second byte of U+4E0B: only a walk from the start
      // tells that the last byte leads a character of its own.
      {"950 trail byte that looks like ascii", 950, "\xa4\x55\xb8", 2},
      {"950 ascii at the end", 950, "\xa4\x55U", 3},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WholeCharactersLength(row.codePage, row.text.data(), static_cast<int>(row.text.size())), row.expected);
  }
  // CP_ACP: UTF-8 on POSIX, the system's code page on Windows.
  const std::string cut = "ab\xc3";
  EXPECT_EQ(WholeCharactersLength(CP_ACP, cut.data(), 3), WholeCharactersLength(GetACP(), cut.data(), 3));
}
