/*
 * Checks FormatLogLine case by case against its printf-like rules: which conversions take an
 * argument, how integers, characters, strings and doubles are written, where long output is cut
 * and what the buffer holds past the text. Each call writes into a buffer first filled with
 * kGarbage, so a byte the formatter should have set but left unset shows. Fmt and FmtInto pass
 * their va_list straight to FormatLogLine and use its return value as the text length, and
 * RunTable runs named rows so a failure carries its row's name.
 */
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Only has to differ from zero: any byte past the text that still holds it shows a write that
// never happened.
constexpr char kGarbage = '\xAB';

// Formats into a line that held garbage beforehand; returns the written bytes, embedded zero
// bytes included.
std::string Fmt(const char* f, ...) {
  char line[kLogLineSize];
  std::memset(line, kGarbage, sizeof line);
  va_list args;
  va_start(args, f);
  // The returned count, not strlen, sets the string's length, so a zero byte written by %c of 0
  // stays in the result along with the bytes after it.
  const int n = FormatLogLine(line, f, args);
  va_end(args);
  return std::string(line, static_cast<size_t>(n));
}

// The same, but into the caller's line so the whole buffer can be inspected.
int FmtInto(char (&line)[kLogLineSize], const char* f, ...) {
  va_list args;
  va_start(args, f);
  // Same call as Fmt, but the caller owns the already filled buffer, so checks can read every byte
  // up to kLogLineSize.
  const int n = FormatLogLine(line, f, args);
  va_end(args);
  return n;
}

struct Row {
  const char* name;
  std::function<std::string()> format;
  std::string expected;
};

void RunTable(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.format(), row.expected);
  }
}

// The rows show the rule for '%': it and the byte after it are consumed, and only a known
// conversion writes anything or takes an argument, so "%%" writes nothing too. With "%5d %d" and
// 7, "%5" writes nothing, 'd' and the space are literal, and 7 goes to the second %d, giving "d
// 7".
TEST(FormatLogLineTest, TextAndConversionsThatTakeNothing) {
  RunTable({
      {"plain text", [] { return Fmt("hello, card"); }, "hello, card"},
      {"empty format", [] { return Fmt(""); }, ""},
      {"percent pair writes nothing", [] { return Fmt("100%% done"); }, "100 done"},
      {"width digit dropped, its argument goes to the next conversion",
       [] { return Fmt("%5d %d", 7); }, "d 7"},
      {"length modifier dropped", [] { return Fmt("%ld=%d", 7); }, "d=7"},
      {"unknown letters in c..x take nothing", [] { return Fmt("%u%e%g%p%w%d", 5); }, "5"},
      {"bytes outside c..x take nothing", [] { return Fmt("%b%y%D%X%!%d", 3); }, "3"},
      {"trailing single percent", [] { return Fmt("abc%"); }, "abc"},
  });
}

TEST(FormatLogLineTest, TrailingPercentDoesNotReadPastTerminator) {
  // If the walk stepped over the terminator it would meet "%d" and print the argument.
  const char format[] = {'a', '%', '\0', '%', 'd', '\0'};
  EXPECT_EQ(Fmt(format, 7), "a");
}

// %o and %x put their prefix, "0" or "0x", after any minus sign, and a negative value is written
// as a minus and its magnitude: -255 gives "-0xff", and 0 under %o gives the prefix and the digit,
// "00". The INT_MIN rows need the magnitude 2147483648, which no positive int holds, to be written
// whole.
TEST(FormatLogLineTest, Integers) {
  RunTable({
      {"%d zero", [] { return Fmt("%d", 0); }, "0"},
      {"%d negative", [] { return Fmt("%d", -42); }, "-42"},
      {"%d INT_MAX", [] { return Fmt("%d", INT_MAX); }, "2147483647"},
      {"%d INT_MIN", [] { return Fmt("%d", INT_MIN); }, "-2147483648"},
      {"%o zero", [] { return Fmt("%o", 0); }, "00"},
      {"%o 8", [] { return Fmt("%o", 8); }, "010"},
      {"%o negative", [] { return Fmt("%o", -8); }, "-010"},
      {"%o 511", [] { return Fmt("%o", 511); }, "0777"},
      {"%o INT_MIN", [] { return Fmt("%o", INT_MIN); }, "-020000000000"},
      {"%x zero", [] { return Fmt("%x", 0); }, "0x0"},
      {"%x 255", [] { return Fmt("%x", 255); }, "0xff"},
      {"%x negative", [] { return Fmt("%x", -255); }, "-0xff"},
      {"%x 4096", [] { return Fmt("%x", 4096); }, "0x1000"},
      {"%x INT_MAX", [] { return Fmt("%x", INT_MAX); }, "0x7fffffff"},
      {"%x INT_MIN", [] { return Fmt("%x", INT_MIN); }, "-0x80000000"},
      {"arguments taken in order", [] { return Fmt("[%d|%x|%o]", 1, 2, 3); }, "[1|0x2|03]"},
  });
}

// %c writes one byte of its int argument, so 0x141 gives the byte 0x41, 'A', and 0 writes a real
// zero byte that Fmt keeps. A null %s pointer prints "(null)".
TEST(FormatLogLineTest, CharactersAndStrings) {
  RunTable({
      {"%c letter", [] { return Fmt("<%c>", 'A'); }, "<A>"},
      {"%c keeps only the low 8 bits", [] { return Fmt("%c", 0x141); }, "A"},
      {"%c zero is written", [] { return Fmt("a%cb", 0); }, std::string("a\0b", 3)},
      {"%s text", [] { return Fmt("file %s ok", "speedcam.bin"); }, "file speedcam.bin ok"},
      {"%s empty", [] { return Fmt("[%s]", ""); }, "[]"},
      {"%s null", [] { return Fmt("%s", static_cast<const char*>(nullptr)); }, "(null)"},
  });
}

// %f writes the integer part, a dot and four decimals, cut and never rounded: 0.99999 gives
// 0.9999, and 2.675, whose double lies just below it, gives 2.6749. 2147483647.5 prints, while
// 2^31 or -2^31 and anything beyond them give "inf" or "-inf" by sign, as the infinities do. NaN
// gives "nan", and negative zero prints as plain zero.
TEST(FormatLogLineTest, FixedPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  RunTable({
      {"truncates, never rounds", [] { return Fmt("%f", 3.14159); }, "3.1415"},
      {"negative", [] { return Fmt("%f", -3.14159); }, "-3.1415"},
      {"negative below one", [] { return Fmt("%f", -0.5); }, "-0.5000"},
      {"zero", [] { return Fmt("%f", 0.0); }, "0.0000"},
      {"negative zero has no sign", [] { return Fmt("%f", -0.0); }, "0.0000"},
      {"one", [] { return Fmt("%f", 1.0); }, "1.0000"},
      {"several integer digits", [] { return Fmt("%f", 100.25); }, "100.2500"},
      {"just below one", [] { return Fmt("%f", 0.99999); }, "0.9999"},
      {"below the last digit", [] { return Fmt("%f", 0.00005); }, "0.0000"},
      {"binary value below the decimal one", [] { return Fmt("%f", 2.675); }, "2.6749"},
      // 0.3 is stored as 0.29999999999999998889..., but its product with 10000 is rounded
      // to the double 3000.0 before it is cut; 0.7 and 0.6 likewise.
      {"binary value below the decimal one whose product rounds onto it",
       [] { return Fmt("%f", 0.3); }, "0.3000"},
      {"0.7 likewise", [] { return Fmt("%f", 0.7); }, "0.7000"},
      {"0.6 likewise", [] { return Fmt("%f", 0.6); }, "0.6000"},
      {"largest in range", [] { return Fmt("%f", 2147483647.5); }, "2147483647.5000"},
      {"2^31 is out of range", [] { return Fmt("%f", 2147483648.0); }, "inf"},
      {"-2^31 is out of range", [] { return Fmt("%f", -2147483648.0); }, "-inf"},
      {"huge", [] { return Fmt("%f", 1e300); }, "inf"},
      {"infinity", [inf] { return Fmt("%f", inf); }, "inf"},
      {"negative infinity", [inf] { return Fmt("%f", -inf); }, "-inf"},
      {"nan", [] { return Fmt("%f", std::nan("")); }, "nan"},
      {"a double argument is taken whole", [] { return Fmt("%f %d", 1.5, 7); }, "1.5000 7"},
  });
}

// Text that would reach the end of the buffer stops at kLogLineSize - 1 bytes, the last byte holds
// the terminator, and the return value is the cut length, not the length the whole text would
// need.
TEST(FormatLogLineTest, LongOutputIsCutAt499Bytes) {
  const std::string longText(600, 'a');
  const std::string cutText(kLogLineSize - 1, 'a');
  const std::string nearlyFull(kLogLineSize - 3, 'a');
  // nearlyFull leaves two bytes before the cut, so %d of 12345 writes only "12": a number is cut
  // between its digits rather than dropped whole.
  const std::string numberAtTheEnd = nearlyFull + "%d";
  struct Case {
    const char* name;
    std::function<int(char (&)[kLogLineSize])> format;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"long %s", [&](char (&l)[kLogLineSize]) { return FmtInto(l, "%s", longText.c_str()); },
       cutText},
      {"long literal", [&](char (&l)[kLogLineSize]) { return FmtInto(l, longText.c_str()); },
       cutText},
      {"number cut in the middle",
       [&](char (&l)[kLogLineSize]) { return FmtInto(l, numberAtTheEnd.c_str(), 12345); },
       nearlyFull + "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char line[kLogLineSize];
    std::memset(line, kGarbage, sizeof line);
    const int n = c.format(line);
    // ASSERT ends this case on a wrong length, since the next check reads n bytes from the buffer.
    ASSERT_EQ(n, kLogLineSize - 1);
    EXPECT_EQ(std::string(line, static_cast<size_t>(n)), c.expected);
    EXPECT_EQ(line[kLogLineSize - 1], '\0');
  }
}

TEST(FormatLogLineTest, BufferIsZeroFilledBeyondTheText) {
  char line[kLogLineSize];
  std::memset(line, kGarbage, sizeof line);
  const int n = FmtInto(line, "a%cb", 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(line[0], 'a');
  EXPECT_EQ(line[1], '\0');
  EXPECT_EQ(line[2], 'b');
  EXPECT_STREQ(line, "a");  // the shown line ends at the embedded zero byte
  // Every byte from the text's end to the buffer's end must be zero, not just the terminator;
  // ASSERT stops at the first leftover byte and names it.
  for (int i = n; i < kLogLineSize; ++i) {
    ASSERT_EQ(line[i], '\0') << "byte " << i;
  }
}

}  // namespace
