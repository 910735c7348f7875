#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <string>

TEST(MultiByteToWideChar, ConvertsUtf8AndCountsAsTheOriginalPlatformDoes) {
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
      {"overlong encoding", "\xc0\xaf", 2, u"\uFFFD"},
      {"astral plane", "\xf0\x9f\x98\x80", 4, u"\U0001F600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int needed = MultiByteToWideChar(CP_ACP, 0, row.input.c_str(), row.length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(row.expected.size()));
    std::u16string out(static_cast<size_t>(needed), u'?');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, row.input.c_str(), row.length, out.data(), needed), needed);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(MultiByteToWideChar, WritesNothingWhenTheBufferIsTooSmall) {
  char16_t out[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 3), 0);
  EXPECT_EQ(out[0], u'x');
}

TEST(WideCharToMultiByte, RoundTripsAndReplacesLoneSurrogates) {
  std::u16string text = u"é數\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}
