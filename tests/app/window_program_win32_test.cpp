// tarvello.exe as a Windows user runs it: copied into the card's top folder with its
// settings file tarvello.ini beside it, started there (as Explorer starts a program
// double-clicked in a folder), its one button pressed; the update ends at its final box
// and leaves the card holding the server's files. The program is driven from outside, as
// the user's clicks reach it: its windows are found on the desktop, its button is sent
// BM_CLICK, the box's text is read and its OK pressed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The main dialog's button (IDC_DATA_BUTTON of the program's resources).
constexpr int kDataButton = 1000;

std::u16string ClassOf(HWND window) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  return std::u16string(reinterpret_cast<const char16_t*>(name), length > 0 ? static_cast<size_t>(length) : 0);
}

// The window's text as the system keeps it; never waits on the window's own thread.
std::u16string TextOf(HWND window) {
  wchar_t text[512] = {};
  const int length = GetWindowTextW(window, text, 512);
  return std::u16string(reinterpret_cast<const char16_t*>(text), length > 0 ? static_cast<size_t>(length) : 0);
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  (void)GetWindowThreadProcessId(window, &process);
  return process;
}

bool IsDialog(HWND window) { return IsWindowVisible(window) && ClassOf(window) == u"#32770"; }

// What the desktop shows of the program: its main dialog, and a box it put up.
struct ProgramWindows {
  HWND dialog = nullptr;
  HWND box = nullptr;
};

// The visible dialogs of the desktop that are not the test's own: the one with the data
// button is the program's main dialog, another one of the same process is a message box.
ProgramWindows FindProgramWindows() {
  struct Search {
    DWORD self;
    ProgramWindows found;
    std::set<HWND> dialogs;
  } search{GetCurrentProcessId(), {}, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (ProcessOf(window) == s->self || !IsDialog(window)) return TRUE;
        if (s->found.dialog == nullptr && GetDlgItem(window, kDataButton) != nullptr) {
          s->found.dialog = window;
        } else {
          s->dialogs.insert(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found.dialog != nullptr) {
    for (HWND dialog : search.dialogs)
      if (ProcessOf(dialog) == ProcessOf(search.found.dialog)) search.found.box = dialog;
  }
  return search.found;
}

// The box's message: the text of its static control that holds any (an icon's holds none).
std::u16string BoxMessage(HWND box) {
  struct Search {
    std::u16string text;
  } search;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (ClassOf(child) == u"Static" && !TextOf(child).empty()) {
          s->text = TextOf(child);
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.text;
}

// Looks at the desktop every 50 ms, up to `limit`, until `wanted` holds of what it shows.
template <typename Wanted>
ProgramWindows WaitForWindows(ChildProcess& child, std::chrono::milliseconds limit, Wanted wanted) {
  const auto end = steady_clock::now() + limit;
  ProgramWindows windows = FindProgramWindows();
  while (!wanted(windows) && steady_clock::now() < end && child.Pump(milliseconds(50))) windows = FindProgramWindows();
  return windows;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(WindowProgramOnACard, TheButtonUpdatesTheCardFromTheServerInTheSettingsFile) {
  ScopedTempDir serverRoot;
  ScopedTempDir card;
  ASSERT_TRUE(serverRoot.ok() && card.ok());
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/edog_config.ini",
                            "<TW>\n<Total>2</Total>\n<File>a:b.dat</File>\n<File>maps:north:n1.dat</File>\n</TW>\n"));
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/a/b.dat", "bytes of b"));
  ASSERT_TRUE(WriteTreeFile(serverRoot.path(), "upload/TW/maps/north/n1.dat", std::string(300000, 'n')));
  TestServer server(serverRoot.path());
  // A card from an earlier update: one file to replace, the program and its settings.
  ASSERT_TRUE(WriteTreeFile(card.path(), "a/b.dat", "old bytes"));
  const std::filesystem::path program = PathFromUtf8(TARVELLO_GUI_PATH);
  const std::string copy = card.Join("tarvello.exe");
  std::filesystem::copy_file(program, PathFromUtf8(copy));
  const std::string settings = "; the update server\r\nhost = 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  ASSERT_TRUE(WriteTreeFile(card.path(), "tarvello.ini", settings));

  ChildOptions options;
  options.program = copy;
  options.directory = card.path();
  // Nothing but the file beside the program names the host.
  options.unsetEnvironment = {"TARVELLO_UPDATE_HOST"};
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());

  ProgramWindows windows = WaitForWindows(child, seconds(30), [](const ProgramWindows& w) { return w.dialog != nullptr; });
  ASSERT_NE(windows.dialog, nullptr) << "the window did not show: " << child.Describe() << "\n" << child.err();
  HWND button = GetDlgItem(windows.dialog, kDataButton);
  EXPECT_EQ(Narrow(TextOf(button)), "開始下載");
  ASSERT_NE(PostMessageW(button, BM_CLICK, 0, 0), FALSE);

  windows = WaitForWindows(child, seconds(60), [](const ProgramWindows& w) { return w.box != nullptr; });
  ASSERT_NE(windows.box, nullptr) << "no box came up: " << child.Describe() << "\n" << child.err();
  EXPECT_EQ(Narrow(BoxMessage(windows.box)), "數據更新成功！");
  EXPECT_EQ(Narrow(TextOf(windows.box)), "tarvello");
  // Its OK button, then the dialog's close box, as the user ends the program.
  ASSERT_NE(PostMessageW(windows.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0), FALSE);
  windows = WaitForWindows(child, seconds(20), [](const ProgramWindows& w) { return w.box == nullptr; });
  EXPECT_EQ(windows.box, nullptr) << "the box stayed";
  if (windows.dialog != nullptr) (void)PostMessageW(windows.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(child.WaitForExit(seconds(20))) << "the program did not end";
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe() << "\n" << child.err();

  EXPECT_EQ(ReadTreeFile(card.path(), "a/b.dat"), "bytes of b");
  const std::string north = ReadTreeFile(card.path(), "maps/north/n1.dat");
  EXPECT_TRUE(north == std::string(300000, 'n')) << north.size() << " bytes: " << north.substr(0, 40);
  EXPECT_EQ(ReadTreeFile(card.path(), "tarvello.ini"), settings);
  EXPECT_EQ(FolderEntries(card.path()), (std::set<std::string>{"a", "maps", "tarvello.exe", "tarvello.ini"}));
}

}  // namespace
