// The folder argument as a file:// URL, read the same on both systems: each row says what
// the URL names as a POSIX path and as a Windows path, and both readings are checked on
// either system, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/command_line.h"

namespace {

struct Row {
  const char* name;
  std::string url;
  std::optional<std::string> posix;
  std::optional<std::string> windows;
};

const std::nullopt_t kRefused = std::nullopt;

TEST(FileUrl, NamesAFolderOfThisComputerOnEachSystem) {
  const Row rows[] = {
      {"a folder", "file:///media/u/CARD", "/media/u/CARD", kRefused},
      {"escapes decoded", "file:///media/u/My%20Card%2fA", "/media/u/My Card/A", kRefused},
      {"localhost, scheme in capitals", "FILE://localhost/media/u/My Card", "/media/u/My Card", kRefused},
      {"localhost in capitals", "file://LocalHost/e:/x", "/e:/x", "e:\\x"},
      {"UTF-8 escapes", "file:///media/u/%E8%A8%98%E6%86%B6", "/media/u/\xE8\xA8\x98\xE6\x86\xB6", kRefused},
      {"a drive's folder", "file:///C:/Card%20A/", "/C:/Card A/", "C:\\Card A\\"},
      {"a drive of this computer", "file://localhost/e:/x/y", "/e:/x/y", "e:\\x\\y"},
      {"a drive's root", "file:///E:", "/E:", "E:\\"},
      {"a drive's root, slash", "file:///E:/", "/E:/", "E:\\"},
      {"a drive, its colon escaped", "file:///C%3A/Card", "/C:/Card", "C:\\Card"},
      {"a name outside ASCII", "file:///C:/%E8%A8%98%E6%86%B6", "/C:/\xE8\xA8\x98\xE6\x86\xB6",
       "C:\\\xE8\xA8\x98\xE6\x86\xB6"},
      // Refused on both: another computer, which includes a share of one.
      {"another host", "file://server.example/media/u/CARD", kRefused, kRefused},
      {"a share of another computer", "file://server/share/Card", kRefused, kRefused},
      // A path that begins with two slashes names a share on Windows; on POSIX it is a path.
      {"a share, written with four slashes", "file:////server/share", "//server/share", kRefused},
      {"no path at all", "file://localhost", kRefused, kRefused},
      {"a query", "file:///C:/Card?x=1", kRefused, kRefused},
      {"a fragment", "file:///media/u/CARD#top", kRefused, kRefused},
      {"an encoded NUL", "file:///C:/Card%00/x", kRefused, kRefused},
      {"a cut escape", "file:///media/u/CARD%2", kRefused, kRefused},
      {"a bad escape", "file:///media/u/CARD%zz", kRefused, kRefused},
      // Windows needs a drive, and text that it can pass on as UTF-16.
      {"a path without a drive", "file:///Card", "/Card", kRefused},
      {"a drive letter without its colon", "file:///C/Card", "/C/Card", kRefused},
      {"a longer first name", "file:///CD:/Card", "/CD:/Card", kRefused},
      {"bytes that are no UTF-8", "file:///C:/caf%E9", "/C:/caf\xE9", kRefused},
      {"not a file URL", "http://localhost/media/u/CARD", kRefused, kRefused},
      {"a path", "/media/u/CARD", kRefused, kRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PathOfFileUrl(row.url, PathSyntax::Posix), row.posix) << row.url;
    EXPECT_EQ(PathOfFileUrl(row.url, PathSyntax::Windows), row.windows) << row.url;
  }
}

}  // namespace
