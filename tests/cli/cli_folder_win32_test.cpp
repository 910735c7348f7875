// tarvello-cli.exe and what only Windows has: a device as the folder argument, which the
// system lets a program enter as its current directory although it is no folder on a disk,
// a file:// URL of a drive's folder, and "/?" for help.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_fixture.h"

using namespace cli_test;

// A device as the folder stops the runner with status 2 before anything is asked of the
// server, as a missing folder does; the run is never blamed on the server.
TEST_F(CliTest, ADeviceAsTheFolderIsRefused) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  for (const std::string& folder : {std::string("NUL"), std::string("nul"), std::string("COM1"), std::string("AUX"),
                                    std::string("\\\\.\\NUL"), card.Join("NUL")}) {
    SCOPED_TRACE(folder);
    Result refused = RunCli(Host(), {folder});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not a folder that can be entered"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
  EXPECT_TRUE(server.RequestTargets().empty()) << "a refused run asked the server";
  EXPECT_TRUE(FolderEntries(card.path()).empty());
}

// A refused folder is named as the user gave it, also where the ANSI code page cannot
// hold its name.
TEST_F(CliTest, ARefusedFolderIsNamedAsGiven) {
  const std::string missing = card.Join("\xE8\xA8\x98\xE6\x86\xB6 \xCE\xB1");  // "記憶 α"
  Result refused = RunCli(Host(), {missing});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "tarvello-cli: " + missing + ": not a folder that can be entered\n");
  EXPECT_TRUE(server.RequestTargets().empty()) << "a refused run asked the server";
}

// "/?" is Windows' own way to ask a program for its help.
TEST_F(CliTest, SlashQuestionMarkPrintsTheHelp) {
  Result help = RunCli(Host(), {"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvello-cli [--firmware] [--host HOST[:PORT]] [--verbose] [FOLDER]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

namespace {

// `path` as a file:// URL of this computer, "C:\x y" as "file:///C:/x%20y": with
// `escaping` every byte outside the URL-safe letters %-escaped (as a file manager writes
// it), else only the spaces (as a user may type it), other characters left as they are.
enum class UrlEscaping { Every, SpacesOnly };
std::string FileUrlOf(const std::string& path, UrlEscaping escaping) {
  std::string url = "file:///";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == ':';
    if (c == '\\') {
      url += '/';
    } else if (plain || (escaping == UrlEscaping::SpacesOnly && c != ' ')) {
      url += static_cast<char>(c);
    } else {
      const char* hex = "0123456789ABCDEF";
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace

// A file:// URL names the card on Windows as on Linux, read from the wide command line so
// that a name outside the ANSI code page arrives whole; one of another computer is refused
// before anything is asked of the server.
TEST_F(CliTest, AFileUrlNamesTheCard) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  const std::string folder = "Card A \xE8\xA8\x98\xE6\x86\xB6";  // "Card A 記憶"
  Put(card.path(), folder + "/R7305K", "DEV02\r\n");
  for (UrlEscaping escaping : {UrlEscaping::Every, UrlEscaping::SpacesOnly}) {
    const std::string url = FileUrlOf(card.Join(folder), escaping) + "/";
    SCOPED_TRACE(url);
    ASSERT_TRUE(WriteTreeFile(card.path(), folder + "/a/b.dat", "old"));
    Result r = RunCli(Host(), {url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadTreeFile(card.path(), folder + "/a/b.dat"), "bytes");
  }
  const size_t asked = server.RequestTargets().size();
  for (const std::string& url : {std::string("file://server/share/Card"), std::string("file:////server/share/Card"),
                                 "file://localhost" + FileUrlOf(card.Join(folder), UrlEscaping::Every).substr(7) + "?x"}) {
    SCOPED_TRACE(url);
    Result refused = RunCli(Host(), {url});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tarvello-cli: " + url + ": not a folder that can be entered\n");
  }
  EXPECT_EQ(server.RequestTargets().size(), asked) << "a refused run asked the server";
}
