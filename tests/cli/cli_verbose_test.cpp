// tarvello-cli --verbose: the cause of a failure on standard error, beside the system's own
// log and box, which stay exactly as they are without it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/diagnostics.h"
#ifdef _WIN32
#include "platform/files/native_file_win32.h"
#endif
#include "tests/cli/cli_fixture.h"
#include "tests/support/socket.h"

using namespace cli_test;

// For each row the runner runs twice against the same card and server, first without --verbose and
// then with it, and both runs must fail with status 1 and write the same standard output. The
// verbose run's standard error must end with the plain run's, hold every cause of the row, and the
// plain run's must hold no "failed: " at all. Whatever a row puts on the card or the server stays
// there for the rows after it.
TEST_F(CliTest, VerboseTellsTheCauseOfAFailureAndChangesNothingElse) {
  struct Row {
    const char* name;
    // When set, the host is a loopback port taken from ClosedLoopbackPort in place of the test
    // server, so the very first request, for the manifest, fails.
    bool serverDown;
    bool folderInTheWay;    // a folder where the manifest copy goes
    const char* manifest;   // served as the manifest, or null
    std::vector<const char*> causes;  // each in the verbose run's standard error
  };
  // Row order matters because setup is not undone. The folder in the way is made only by the last
  // row, so the two rows before it never meet it.
  const Row rows[] = {
      {"the listed file is missing", false, false, "<TW>\n<Total>1</Total>\n<File>a:gone.dat</File>\n</TW>\n",
       {"download of http://", "/upload/TW/a/gone.dat failed: ", "404"}},
      {"the server is down", true, false, nullptr, {"download of http://", "/upload/edog_config.ini failed: "}},
      {"a folder is in the way of the manifest copy", false, true, kOneFileManifest,
       {"card file ", "edog4406.tmp: putting it in place failed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With no manifest of its own, a row leaves the previous row's manifest served. The row that
    // does this has its server down, so the manifest is never fetched.
    if (row.manifest != nullptr) Put(serverRoot.path(), "upload/edog_config.ini", row.manifest);
    // A folder of the copy's name, with a file inside, sits at the card's top, so the downloaded
    // manifest cannot be put in place there.
    if (row.folderInTheWay) Put(card.path(), "edog4406.tmp/keep", "x");
    const std::string host = row.serverDown ? "127.0.0.1:" + std::to_string(test_socket::ClosedLoopbackPort()) : Host();

    // The plain run goes first. Both runs fail, so the second meets the same card as the first.
    Result plain = RunCli(host);
    Result verbose = RunCli(host, {"--verbose"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(verbose.status, plain.status);
    EXPECT_EQ(verbose.out, plain.out);
    // The box's line still ends standard error; the causes come before it.
    ASSERT_GE(verbose.err.size(), plain.err.size());
    // The plain box line is compared as a suffix. For example, plain "數據下載失敗，請重試！<1001>\n" must be
    // the last bytes of the verbose standard error, with the causes only before it.
    EXPECT_EQ(verbose.err.substr(verbose.err.size() - plain.err.size()), plain.err);
    for (const char* cause : row.causes) EXPECT_NE(verbose.err.find(cause), std::string::npos) << verbose.err;
    // The plain run shows no cause: any "failed: " in its standard error means a cause leaked out
    // without --verbose.
    EXPECT_EQ(plain.err.find("failed: "), std::string::npos) << plain.err;
  }
}

namespace {

// The system's own words for an error, as the runner tells them: Windows' for `win32Error`,
// the C library's for `posixError`.
std::string SystemWords([[maybe_unused]] unsigned long win32Error, [[maybe_unused]] int posixError) {
#ifdef _WIN32
  // The thread's last error is set and then read back through LastErrorText, so the expected words
  // come from the same formatting the runner uses on Windows.
  SetLastError(win32Error);
  return tarvello_win32::LastErrorText();
#else
  // On other systems the expected words are the C library's text for the errno value, through
  // SystemErrorText.
  return SystemErrorText(posixError);
#endif
}

}  // namespace

// Adds ExpectCauses to the fixture. Unlike the first test, its check is exact: the verbose
// standard error must be the causes' lines followed by the plain run's, with nothing else.
class CliCauseTest : public CliTest {
 protected:
  // Runs the runner with `arguments`, without --verbose and with it, and checks that the
  // verbose run differs only by `causes`, each on a line of its own before the box's.
  void ExpectCauses(const std::vector<std::string>& arguments, const std::vector<std::string>& causes) {
    // The verbose run has the same arguments with --verbose appended last, so each run differs
    // from the other by that one option.
    Result plain = RunCli(Host(), arguments);
    std::vector<std::string> verboseArguments = arguments;
    verboseArguments.push_back("--verbose");
    Result verbose = RunCli(Host(), verboseArguments);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(verbose.status, plain.status);
    EXPECT_EQ(verbose.out, plain.out);
    std::string expected;
    // Each cause becomes one line, in order. For example, the cause "card file X: its first line
    // is longer than 20 characters" is expected as "tarvello-cli: card file X: its first line is
    // longer than 20 characters\n", ahead of the box's line.
    for (const std::string& cause : causes) expected += "tarvello-cli: " + cause + "\n";
    EXPECT_EQ(verbose.err, expected + plain.err);
  }
};

// The firmware update's device name: each way the identity file fails is told, with the
// file as the system names it.
TEST_F(CliCauseTest, TheIdentityFileThatGivesNoDeviceName) {
  // A well-formed firmware manifest for DEV02, so that each row fails only on the identity file,
  // before any download.
  Put(serverRoot.path(), "upload/edog_firmware.ini", "<DEV02>\n<Total>1</Total>\n<File>a.bin</File>\n</DEV02>\n");
  // How the identity file R7305K stands on the card in a row.
  enum class Card { Missing, Folder, Link, Unreadable, Lines };
  struct Row {
    const char* name;
    Card card;
    const char* lines;  // the identity file's bytes, for Card::Lines and Card::Unreadable
    std::string cause;  // after "card file <the identity file>"
  };
  // The 21-character line is "DEV02" four times (20 characters) and an "X", one over the limit.
  // "\r\n" counts as an empty first line, even with a good device name on the next line.
  const Row rows[] = {
      {"missing", Card::Missing, "",
       ": opening it failed: " + SystemWords(2 /* ERROR_FILE_NOT_FOUND */, ENOENT)},
      {"a folder of that name", Card::Folder, "", ": opening it failed: a folder of that name is in the way"},
#ifndef _WIN32
      {"a symbolic link", Card::Link, "", ": opening it failed: " + SystemErrorText(ELOOP)},
#endif
      // Held open by another program on Windows, which the reader does not share the file
      // with; without read permission on Linux.
      {"unreadable", Card::Unreadable, "DEV02\n",
       ": opening it failed: " + SystemWords(32 /* ERROR_SHARING_VIOLATION */, EACCES)},
      {"an empty file", Card::Lines, "", ": its first line names no device (empty)"},
      {"an empty first line", Card::Lines, "\r\nDEV02\n", ": its first line names no device (empty)"},
      {"a first line of 21 characters", Card::Lines, "DEV02DEV02DEV02DEV02X\n",
       ": its first line is longer than 20 characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string identity = card.Join("R7305K");
    std::error_code ignored;
    // Removing with an error code clears a file, a folder or a link left by the previous row, and
    // does nothing when there is none, so each row starts with no identity file.
    std::filesystem::remove_all(PathFromUtf8(identity), ignored);
    // Declared outside the switch so that, on Windows, the file stays held open through
    // ExpectCauses. It is closed only when the iteration ends.
    std::ifstream holder;
    switch (row.card) {
      case Card::Missing:
        break;
      case Card::Folder:
        Put(card.path(), "R7305K/keep", "x");
        break;
      case Card::Link:
        // The link's target is a readable file with a good device name, outside the card. The
        // expected cause is ELOOP's text, so opening the identity file must refuse to follow the
        // link even though its target would do.
        Put(configuration.path(), "R7305K", "DEV02\n");
        std::filesystem::create_symlink(PathFromUtf8(configuration.Join("R7305K")), PathFromUtf8(identity));
        break;
      case Card::Unreadable:
        Put(card.path(), "R7305K", row.lines);
#ifdef _WIN32
        holder.open(PathFromUtf8(identity), std::ios::binary);
        ASSERT_TRUE(holder.is_open());
#else
        // With every permission removed, opening for reading fails with EACCES for an ordinary
        // user.
        std::filesystem::permissions(PathFromUtf8(identity), std::filesystem::perms::none);
        // Root reads the file whatever its permissions: there is nothing to tell.
        if (std::ifstream(PathFromUtf8(identity)).is_open()) continue;
#endif
        break;
      case Card::Lines:
        Put(card.path(), "R7305K", row.lines);
        break;
    }
    // The cause names the identity file by its full path on the card, as joined here.
    ExpectCauses({"--firmware"}, {"card file " + identity + row.cause});
  }
}

// A manifest that does not parse: what it lacked or held, and where, from the parser's
// own decision, for both updates.
TEST_F(CliCauseTest, TheManifestThatDoesNotParse) {
  // The identity file names DEV02, so firmware rows reach the parser with that device, which is
  // the section their manifests are checked against.
  Put(card.path(), "R7305K", "DEV02\n");
  struct Row {
    const char* name;
    bool firmware;
    const char* manifest;
    const char* cause;
  };
  const Row rows[] = {
      {"an empty line before the section", false, "header\n\n<TW>\n<Total>1</Total>\n<File>a</File>\n</TW>\n",
       "manifest edog_config.ini, line 2: the line is empty, which ends the manifest before its <TW> section"},
      {"no section", false, "<XX>\n<Total>1</Total>\n",
       "manifest edog_config.ini: it has no <TW> section (no line holds <TW>)"},
      {"no section for the device", true, "<DEV01>\n<Total>1</Total>\n<File>a.bin</File>\n</DEV01>\n",
       "manifest edog_firmware.ini: it has no section for the device DEV02 (no line holds <DEV02>)"},
      {"nothing after the start", false, "<TW>\n",
       "manifest edog_config.ini: no <Total> line: the manifest ends after <TW>"},
      {"an empty count line", true, "<DEV02>\n\n",
       "manifest edog_firmware.ini, line 2: no <Total> line: the line after <DEV02> is empty"},
      {"no <Total>", false, "<TW>\n  \n", "manifest edog_config.ini, line 2: the count line holds no <Total>"},
      {"no </Total>", false, "<TW>\n<Total>3\n", "manifest edog_config.ini, line 2: the count line holds no </Total>"},
      {"</Total> first", false, "<TW>\n</Total><Total>3\n",
       "manifest edog_config.ini, line 2: the count line begins with </Total>"},
      {"a count of 0", false, "<TW>\n<Total>0</Total>\n",
       "manifest edog_config.ini, line 2: the count is 0; a section lists 1 to 49 files"},
      {"a count of -3", true, "<DEV02>\n<Total>-3</Total>\n",
       "manifest edog_firmware.ini, line 2: the count is -3; a section lists 1 to 49 files"},
      {"no number", false, "x\n<TW>\n<Total>x</Total>\n",
       "manifest edog_config.ini, line 3: <Total> holds no number, which counts as 0; a section lists 1 to 49 files"},
      {"a count over 49", false, "<TW>\n<Total>50</Total>\n",
       "manifest edog_config.ini, line 2: the count 50 is over 49, the most files a section lists"},
      {"fewer entries than the count", false, "<TW>\n<Total>3</Total>\n<File>a</File>\n<File>b</File>\n</TW>\n",
       "manifest edog_config.ini, line 5: </TW> ends the section after 2 of the 3 files that <Total> counts"},
      {"no entry before the end", true, "<DEV02>\n<Total>1</Total>\n</DEV02>\n",
       "manifest edog_firmware.ini, line 3: </DEV02> ends the section before the 1 file that <Total> counts"},
      {"the manifest ends among the entries", false, "<TW>\n<Total>2</Total>\n<File>a</File>",
       "manifest edog_config.ini: it ends after 1 of the 2 files that <Total> counts"},
      {"an empty entry line", false, "<TW>\n<Total>2</Total>\n<File>a</File>\n\n</TW>\n",
       "manifest edog_config.ini, line 4: the line is empty, where file 2 of 2 should be"},
      {"a line without <File>", false, "<TW>\n<Total>1</Total>\na.dat\n</TW>\n",
       "manifest edog_config.ini, line 3: the line holds no <File>, where file 1 of 1 should be"},
      {"a line without </File>", false, "<TW>\n<Total>1</Total>\n<File>a.dat\n</TW>\n",
       "manifest edog_config.ini, line 3: the line's <File> has no </File>"},
      {"a line that begins with </File>", false, "<TW>\n<Total>1</Total>\n</File><File>a.dat\n</TW>\n",
       "manifest edog_config.ini, line 3: the line begins with </File>"},
      {"an empty entry", false, "<TW>\n<Total>1</Total>\n<File></File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the <File> entry is empty"},
      {"</File> before <File>", false, "<TW>\n<Total>1</Total>\nx</File><File>y\n</TW>\n",
       "manifest edog_config.ini, line 3: the line's first </File> stands before its <File>"},
      {"more entries than the count", false, "<TW>\n<Total>1</Total>\n<File>a</File>\n<File>b</File>\n</TW>\n",
       "manifest edog_config.ini, line 4: the line holds another <File> where </TW> should end the 1 file that "
       "<Total> counts"},
      {"no end tag", true, "<DEV02>\n<Total>1</Total>\n<File>a</File>\n</DEV01>\n",
       "manifest edog_firmware.ini, line 4: no </DEV02> on the line after the 1 file that <Total> counts"},
      {"the manifest ends before the end tag", false, "<TW>\n<Total>1</Total>\n<File>a</File>\n",
       "manifest edog_config.ini: it ends after the 1 file that <Total> counts, without </TW>"},
      {"a name with a separator", false, "<TW>\n<Total>1</Total>\n<File>../x</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"../x\" is refused: its file name \"../x\" holds \"/\", which "
       "separates folders: the file could leave the card"},
      {"the folder above", true, "<DEV02>\n<Total>2</Total>\n<File>a</File>\n<File>..:x.bin</File>\n</DEV02>\n",
       "manifest edog_firmware.ini, line 4: the entry \"..:x.bin\" is refused: its folder \"..\" names the folder "
       "above: the file could leave the card"},
      {"the folder itself", false, "<TW>\n<Total>1</Total>\n<File>a:.:b</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"a:.:b\" is refused: its folder \".\" names the folder it "
       "stands in"},
      {"too many folders", false, "<TW>\n<Total>1</Total>\n<File>a:b:c:d:e:f:g:h:i:j:k</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"a:b:c:d:e:f:g:h:i:j:k\" is refused: it has 10 \":\", and an "
       "entry has at most 9"},
      {"a character no card holds", false, "<TW>\n<Total>1</Total>\n<File>a\x01?b</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"a\\x01?b\" is refused: its file name \"a\\x01?b\" holds "
       "\"\\x01\", which a card cannot hold in a name"},
      {"a trailing dot", false, "<TW>\n<Total>1</Total>\n<File>maps.:a</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"maps.:a\" is refused: its folder \"maps.\" ends in \".\", "
       "which a FAT card and Windows drop"},
      {"a device", false, "<TW>\n<Total>1</Total>\n<File>Nul.bin</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"Nul.bin\" is refused: its file name \"Nul.bin\" names a "
       "device on Windows"},
      {"the manifest copy", false, "<TW>\n<Total>1</Total>\n<File>::EDOG4406.tmp</File>\n</TW>\n",
       "manifest edog_config.ini, line 3: the entry \"::EDOG4406.tmp\" is refused: it names the run's own copy of "
       "the manifest, which the run deletes at its end"},
      {"two spellings of one file", false,
       "<TW>\n<Total>3</Total>\n<File>maps:north.dat</File>\n<File>b</File>\n<File>Maps::North.dat</File>\n</TW>\n",
       "manifest edog_config.ini, line 5: the entry \"Maps::North.dat\" is refused: it names the same file on the "
       "card as \"maps:north.dat\" on line 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the manifest of this row's kind is rewritten. A manifest of the other kind from an
    // earlier row stays on the server, but this run does not ask for it.
    Put(serverRoot.path(), row.firmware ? "upload/edog_firmware.ini" : "upload/edog_config.ini", row.manifest);
    // Firmware rows pass --firmware and data rows pass no argument, so each row fetches its own
    // manifest.
    ExpectCauses(row.firmware ? std::vector<std::string>{"--firmware"} : std::vector<std::string>{}, {row.cause});
  }
}

// A card path whose folder cannot be opened: a plain file on the way is named as the card
// holds it, and a symbolic link is still told as one.
TEST_F(CliCauseTest, AFileOnTheWayOfACardFolder) {
  // What blocks the path: a plain file, or a symbolic link to a folder.
  enum class InTheWay { File, Link };
  struct Row {
    const char* name;
    const char* entry;
    const char* blocker;  // below the card
    InTheWay kind;
    const char* path;  // of the listed file, below the card
    std::string cause;
  };
  // In "a file deeper down" the folder data is made and maps is a plain file inside it. The cause
  // names only the component that is in the way, "maps", not the whole path.
  const Row rows[] = {
      {"a file named data", "data:speed.dat", "data", InTheWay::File, "data/speed.dat",
       "opening its folder failed: a file named data is in the way"},
      {"a file deeper down", "data:maps:north.dat", "data/maps", InTheWay::File, "data/maps/north.dat",
       "opening its folder failed: a file named maps is in the way"},
#ifndef _WIN32
      {"a symbolic link", "data:speed.dat", "data", InTheWay::Link, "data/speed.dat",
       "opening its folder failed: " + SystemErrorText(ELOOP)},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh empty folder for each row, used as the link's target. It lasts until the run of this
    // row is done.
    ScopedTempDir fresh;
    std::error_code ignored;
    // Clears the card's data from the previous row. For a symbolic link, remove_all removes the
    // link itself and leaves its target alone.
    std::filesystem::remove_all(PathFromUtf8(card.Join("data")), ignored);
    if (row.kind == InTheWay::File) {
      // Put makes the parent folders on the way, so "data/maps" gives a folder data holding a file
      // maps.
      Put(card.path(), row.blocker, "not a folder");
    } else {
      // The link points to a real folder that can be entered, yet the expected cause is ELOOP, so
      // the card folder is refused because it is a link.
      std::filesystem::create_directory_symlink(PathFromUtf8(fresh.path()), PathFromUtf8(card.Join(row.blocker)));
    }
    Put(serverRoot.path(), "upload/edog_config.ini",
        std::string("<TW>\n<Total>1</Total>\n<File>") + row.entry + "</File>\n</TW>\n");
    // The server has the listed file, so the run fails only on the card side, when the file's
    // folder is opened.
    Put(serverRoot.path(), std::string("upload/TW/") + row.path, "bytes");
    // The cause names the listed file by its full path on the card, not the blocking entry.
    ExpectCauses({}, {"card file " + card.Join(row.path) + ": " + row.cause});
  }
}
