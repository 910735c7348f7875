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
