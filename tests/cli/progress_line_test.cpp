// The runner's progress line: its figures, its width, and when it is drawn.
#include "tools/cli/progress_line.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgressLine, FormatsTheFiguresAndKeepsToItsWidth) {
  struct Row {
    const char* name;
    std::u16string file;
    std::int64_t bytes;
    std::int64_t total;
    double rate;
    std::size_t columns;
    std::string line;
  };
  const Row rows[] = {
      {"bytes", u"a.dat", 512, 1000, 100.0, 79, "a.dat  512 B of 1000 B  100 B/s"},
      {"units, rounded to one decimal", u"a/b.dat", 3670016, 8388608, 1048576.0, 79,
       "a/b.dat  3.5 MiB of 8.0 MiB  1.0 MiB/s"},
      {"a figure that would read 1024.0 takes the next unit", u"a", 1048575, 1073741824, -1.0, 79,
       "a  1.0 MiB of 1.0 GiB"},
      {"unknown total and rate", u"a", 2048, 0, -1.0, 79, "a  2.0 KiB"},
      {"a long name loses its beginning", u"folder/" + std::u16string(100, u'x') + u".dat", 0, 10, -1.0, 40,
       "..." + std::string(20, 'x') + ".dat  0 B of 10 B"},
      {"characters, not bytes, count", u"資料/速度.dat", 1, 2, -1.0, 79, "資料/速度.dat  1 B of 2 B"},
      {"control characters escaped", u"a\x1b[2Jb", 1, 2, -1.0, 79, "a\\x1b[2Jb  1 B of 2 B"},
      // Narrower: the name keeps at least a dozen columns while the rate and then the total
      // give way, then the figures go on alone, and with not even the bytes in room, nothing.
      {"the rate gives way to the name", u"data/maps/north.dat", 524288, 1048576, 262144.0, 39,
       "...maps/north.dat  512.0 KiB of 1.0 MiB"},
      {"all of it where it fits", u"data/maps/north.dat", 524288, 1048576, 262144.0, 54,
       "data/maps/north.dat  512.0 KiB of 1.0 MiB  256.0 KiB/s"},
      {"the total gives way next", u"data/maps/north.dat", 524288, 1048576, 262144.0, 24,
       ".../north.dat  512.0 KiB"},
      {"a short name needs no dozen columns", u"a.dat", 524288, 1048576, 262144.0, 28, "a.dat  512.0 KiB of 1.0 MiB"},
      {"the figures alone", u"data/maps/north.dat", 524288, 1048576, 262144.0, 21, "512.0 KiB of 1.0 MiB"},
      {"the bytes alone", u"data/maps/north.dat", 524288, 1048576, 262144.0, 19, "512.0 KiB"},
      {"no room even for the bytes", u"data/maps/north.dat", 524288, 1048576, 262144.0, 8, ""},
      {"no room at all", u"a", 1, 2, -1.0, 0, ""},
      // A wide character takes two columns, and one that would cross the edge stays out.
      {"wide characters count twice", u"資料/速度報告.dat", 1, 2, -1.0, 29, "資料/速度報告.dat  1 B of 2 B"},
      {"a wide name loses its beginning", u"資料/速度報告.dat", 1, 2, -1.0, 27, "...速度報告.dat  1 B of 2 B"},
      {"no half of a wide character", u"資料/速度報告.dat", 1, 2, -1.0, 26, "...度報告.dat  1 B of 2 B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatProgressLine(row.file, row.bytes, row.total, row.rate, row.columns), row.line);
  }
}

TEST(ProgressLine, DrawsOnlyOnceTheFileMovesAndAtMostTenTimesASecond) {
  using std::chrono::milliseconds;
  ProgressLine line;
  const auto t0 = ProgressLine::Clock::time_point() + std::chrono::hours(1);
  EXPECT_EQ(line.Erase(), "");  // nothing shown, nothing to erase
  // The bar still shows the previous file's end: nothing yet.
  EXPECT_EQ(line.Update(t0, 1, u"b", 100, 100), "");
  EXPECT_EQ(line.Update(t0 + milliseconds(10), 1, u"b", 100, 100), "");
  EXPECT_EQ(line.Update(t0 + milliseconds(20), 1, u"b", 10, 2048), "\rb  10 B of 2.0 KiB");
  EXPECT_EQ(line.Update(t0 + milliseconds(60), 1, u"b", 20, 2048), "");
  EXPECT_EQ(line.Update(t0 + milliseconds(420), 1, u"b", 1024, 2048), "\rb  1.0 KiB of 2.0 KiB  2.5 KiB/s");
  // A shorter line blanks out the rest of the longer one.
  EXPECT_EQ(line.Update(t0 + milliseconds(600), 2, u"c", 9, 9), "");
  EXPECT_EQ(line.Update(t0 + milliseconds(610), 2, u"c", 1, 9), "\rc  1 B of 9 B" + std::string(19, ' '));
  EXPECT_EQ(line.Erase(), "\r" + std::string(13, ' ') + "\r");
  EXPECT_EQ(line.Erase(), "");
  // After an erasure the next update draws at once.
  EXPECT_EQ(line.Update(t0 + milliseconds(620), 2, u"c", 2, 9), "\rc  2 B of 9 B");
}

// The line follows the terminal's width as it is at each drawing and erasure, one column
// short of it, with kColumns while the width is not known.
TEST(ProgressLine, KeepsWithinTheTerminalAsItIsResized) {
  using std::chrono::milliseconds;
  int terminal = 0;
  ProgressLine line([&terminal] { return terminal; });
  const auto t0 = ProgressLine::Clock::time_point() + std::chrono::hours(1);
  const std::u16string name = u"data/maps/" + std::u16string(60, u'n') + u".dat";
  const std::string figures = "  1.0 KiB of 2.0 KiB";
  EXPECT_EQ(line.Update(t0, 0, name, 0, 2048), "");
  EXPECT_EQ(line.Update(t0 + milliseconds(10), 0, name, 1024, 2048), "\r..." + std::string(52, 'n') + ".dat" + figures);
  // Narrowed to 40: no blanks past the 39th column either, where the terminal has cut the line.
  terminal = 40;
  EXPECT_EQ(line.Update(t0 + milliseconds(110), 0, name, 1024, 2048), "\r..." + std::string(12, 'n') + ".dat" + figures);
  terminal = 30;
  EXPECT_EQ(line.Erase(), "\r" + std::string(29, ' ') + "\r");
  EXPECT_EQ(line.Update(t0 + milliseconds(120), 0, name, 1024, 2048), "\r..." + std::string(13, 'n') + ".dat  1.0 KiB");
  terminal = 100;
  EXPECT_EQ(line.Erase(), "\r" + std::string(29, ' ') + "\r");
  EXPECT_EQ(line.Update(t0 + milliseconds(130), 0, name, 1024, 2048),
            "\rdata/maps/" + std::string(60, 'n') + ".dat" + figures);
  // Too narrow for even the bytes: the line goes, and is not drawn again until it fits.
  terminal = 5;
  EXPECT_EQ(line.Update(t0 + milliseconds(230), 0, name, 1024, 2048), "\r    \r");
  EXPECT_EQ(line.Update(t0 + milliseconds(240), 0, name, 1024, 2048), "");
  EXPECT_EQ(line.Erase(), "");
}

TEST(ProgressLine, TakesTheSystemsWidthElseAColumnsVariableThatIsANumber) {
  struct Row {
    const char* name;
    int system;
    const char* variable;
    int columns;
  };
  const Row rows[] = {
      {"the system's width first", 80, "40", 80},
      {"COLUMNS where the system knows none", 0, "40", 40},
      {"neither", 0, nullptr, 0},
      {"an empty COLUMNS", 0, "", 0},
      {"not a number", 0, "wide", 0},
      {"a sign", 0, "-40", 0},
      {"more after the number", 0, "40 ", 0},
      {"zero", 0, "0", 0},
      {"wider than any screen", 0, "99999999999999999999", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseTerminalColumns(row.system, row.variable), row.columns);
  }
}
