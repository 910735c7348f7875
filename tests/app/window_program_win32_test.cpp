// tarvello.exe as a Windows user runs it: copied into the card's top folder with its
// settings file tarvello.ini beside it, started there (as Explorer starts a program
// double-clicked in a folder), its one button pressed; the update ends at its final box
// and leaves the card holding the server's files. The program is driven from outside, as
// the user's clicks reach it: its windows are found on the desktop, its button is sent
// BM_CLICK, the box's text is read and its OK pressed. A refused settings file shows its
// own box before any window, and what the program prints when typed into a Command Prompt
// is read from the console's screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// What the desktop shows of the program: its main dialog, and a box it put up (before
// its main dialog exists, the one dialog shown that is not the test's).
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
  } else if (search.dialogs.size() == 1) {
    search.found.box = *search.dialogs.begin();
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

// tarvello.exe copied into the top folder of `card` with `settings` as its tarvello.ini
// beside it, to be started there as Explorer starts a program double-clicked in a folder;
// nothing but that file names the host.
ChildOptions ProgramOnTheCard(const ScopedTempDir& card, const std::string& settings) {
  const std::string copy = card.Join("tarvello.exe");
  std::filesystem::copy_file(PathFromUtf8(TARVELLO_GUI_PATH), PathFromUtf8(copy));
  EXPECT_TRUE(WriteTreeFile(card.path(), "tarvello.ini", settings));
  ChildOptions options;
  options.program = copy;
  options.directory = card.path();
  options.unsetEnvironment = {"TARVELLO_UPDATE_HOST"};
  return options;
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
  const std::string settings = "; the update server\r\nhost = 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  ChildProcess child(ProgramOnTheCard(card, settings));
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

// A settings file that names no plain host: a user who double-clicked the program reads
// no standard error, so the refusal comes up in an error box with the same words (standard
// error still carries its line), before any window; its OK ends the program with the
// status of a bad setting.
TEST(WindowProgramOnACard, ShowsARefusedSettingInABoxUntilItsOkEndsTheProgram) {
  ScopedTempDir card;
  ASSERT_TRUE(card.ok());
  ChildProcess child(ProgramOnTheCard(card, "; the update server\r\nhost = updates.example.net/upload\r\n"));
  ASSERT_TRUE(child.ok());

  ProgramWindows windows = WaitForWindows(child, seconds(30), [](const ProgramWindows& w) { return w.box != nullptr; });
  ASSERT_NE(windows.box, nullptr) << "no box came up: " << child.Describe() << "\n" << child.err();
  EXPECT_EQ(windows.dialog, nullptr) << "a window opened";
  const std::string refusal =
      card.Join("tarvello.ini") + ", line 2: \"updates.example.net/upload\" is not a plain host";
  const std::string message = Narrow(BoxMessage(windows.box));
  EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
  EXPECT_EQ(Narrow(TextOf(windows.box)), "tarvello");
  // An icon, as an error box shows (a plain box shows none), and OK as its one button.
  HICON icon = nullptr;
  EnumChildWindows(
      windows.box,
      [](HWND child, LPARAM context) -> BOOL {
        if (ClassOf(child) != u"Static" || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
        *reinterpret_cast<HICON*>(context) = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&icon));
  EXPECT_NE(icon, nullptr);
  EXPECT_NE(GetDlgItem(windows.box, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(windows.box, IDCANCEL), nullptr);
  // The box waits for the user; standard error holds the same words already.
  EXPECT_TRUE(child.Pump(milliseconds(300)));
  ASSERT_NE(PostMessageW(windows.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0), FALSE);
  ASSERT_TRUE(child.WaitForExit(seconds(20))) << "OK did not end the program";
  EXPECT_EQ(child.ExitCode(), 2) << child.Describe() << "\n" << child.err();
  EXPECT_EQ(child.err(), "tarvello: " + message + "\n");
  EXPECT_EQ(child.out(), "");
}

// tarvello.exe typed into a Command Prompt: a program of the window subsystem, which the
// system starts without standard streams unless they are redirected. What it prints (help,
// version, usage errors, refusals) must reach the console it was started from, and show
// there as written; a stream that the caller redirected keeps its redirection. The test
// process plays the Command Prompt: it makes a console of its own, starts the program on it
// with no handles (or with standard output piped), and reads the console's screen once the
// program has ended. (Wine shows a console's screen only with a display, as here.)
constexpr auto kEndsWithin = seconds(30);

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

constexpr DWORD kEndsWithinMilliseconds = 30000;

// A console of the test's own while it lives: the test process leaves any console it had
// and makes a new, empty one. The test's own output keeps going where it went (the C
// library's streams hold their handles), and the standard handles are put back at the end.
class OwnConsole {
 public:
  OwnConsole()
      : input_(GetStdHandle(STD_INPUT_HANDLE)),
        output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        error_(GetStdHandle(STD_ERROR_HANDLE)) {
    (void)FreeConsole();
    made_ = AllocConsole() != FALSE;
    if (made_) {
      screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    }
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;
  ~OwnConsole() {
    if (screen_ != INVALID_HANDLE_VALUE) (void)CloseHandle(screen_);
    if (made_) (void)FreeConsole();
    (void)SetStdHandle(STD_INPUT_HANDLE, input_);
    (void)SetStdHandle(STD_OUTPUT_HANDLE, output_);
    (void)SetStdHandle(STD_ERROR_HANDLE, error_);
  }

  bool ok() const { return made_ && screen_ != INVALID_HANDLE_VALUE; }

  // What the screen shows, row by row, each row without its trailing blanks and ended by
  // "\n", up to the last row that shows anything; in UTF-8.
  std::string Shown() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) {
      return "(the screen cannot be read: error " + std::to_string(GetLastError()) + ")";
    }
    std::string shown;
    std::string blankRows;
    std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      DWORD read = 0;
      if (!ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read)) break;
      std::wstring text(row.data(), read);
      while (!text.empty() && (text.back() == L' ' || text.back() == L'\0')) text.pop_back();
      if (text.empty()) {
        blankRows += "\n";
        continue;
      }
      shown += blankRows + Utf8(text) + "\n";
      blankRows.clear();
    }
    return shown;
  }

 private:
  HANDLE input_;
  HANDLE output_;
  HANDLE error_;
  bool made_ = false;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

enum class StandardOutput { None, Piped };

struct Started {
  DWORD status = 259;
  std::string piped;
};

// Starts the window program with `arguments` (already quoted where needed) as a Command
// Prompt starts it on the test's console: without standard handles, or with standard
// output into a pipe that the test reads; waits for its end (bounded), pressing OK in any
// box it shows.
Started RunOnTheConsole(const std::wstring& arguments, StandardOutput output) {
  Started started;
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Large enough for every text the program prints, which is read once it has ended.
  if (output == StandardOutput::Piped && !CreatePipe(&pipeRead, &pipeWrite, &inheritable, 1 << 16)) return started;
  if (pipeRead != nullptr) (void)SetHandleInformation(pipeRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = pipeWrite;
  std::wstring line = L"\"" + Wide(TARVELLO_GUI_PATH) + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr,
                                   pipeWrite != nullptr, 0, nullptr, nullptr, &startup,
                                   &process);
  if (pipeWrite != nullptr) (void)CloseHandle(pipeWrite);
  if (made) {
    (void)CloseHandle(process.hThread);
    // A box the program shows (its refusals have one too) is answered with its OK.
    const auto end = steady_clock::now() + kEndsWithin;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT && steady_clock::now() < end) {
      const ProgramWindows windows = FindProgramWindows();
      if (windows.box != nullptr) (void)PostMessageW(windows.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
      (void)TerminateProcess(process.hProcess, 1);
      (void)WaitForSingleObject(process.hProcess, 5000);
    }
    (void)GetExitCodeProcess(process.hProcess, &started.status);
    (void)CloseHandle(process.hProcess);
  }
  if (pipeRead != nullptr) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipeRead, buffer, sizeof buffer, &read, nullptr) && read > 0) started.piped.append(buffer, read);
    (void)CloseHandle(pipeRead);
  }
  return started;
}

// Each text goes where a user at the prompt reads it: to the console for a stream without
// a handle, into the pipe for standard output redirected; the non-ASCII name shows as
// typed, which it does only when the console reads the program's bytes as UTF-8.
TEST(WindowProgramOnAConsole, PrintsToTheConsoleItWasStartedFromWhereItsStreamsAreUnset) {
  // The version text as a pipe receives it (update_host_tests reads it whole).
  std::string version;
  {
    OwnConsole console;
    ASSERT_TRUE(console.ok()) << "no console of the test's own: " << GetLastError();
    version = RunOnTheConsole(L"--version", StandardOutput::Piped).piped;
    ASSERT_EQ(version.rfind("tarvello ", 0), 0u) << version;
    EXPECT_EQ(console.Shown(), "");
  }
  const std::string bogus = "tarvello: unknown option '--bogus'\nTry 'tarvello --help' for more information.\n";
  struct Row {
    const wchar_t* arguments;
    StandardOutput output;
    DWORD status;
    std::string console;
    std::string piped;
  };
  const Row rows[] = {
      {L"--version", StandardOutput::None, 0, version, ""},
      {L"--bogus", StandardOutput::None, 2, bogus, ""},
      {L"Z:\\nonexistent\\記憶卡", StandardOutput::None, 2,
       "tarvello: Z:\\nonexistent\\記憶卡: not a folder that can be entered\n", ""},
      // A redirected stream stays redirected (the version above went into its pipe alone);
      // only the unset one goes to the console.
      {L"--bogus", StandardOutput::Piped, 2, bogus, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.arguments) + (row.output == StandardOutput::Piped ? ", output piped" : ""));
    OwnConsole console;
    ASSERT_TRUE(console.ok()) << "no console of the test's own: " << GetLastError();
      const Started started = RunOnTheConsole(row.arguments, row.output);
    EXPECT_EQ(started.status, row.status);
    EXPECT_EQ(console.Shown(), row.console);
    EXPECT_EQ(started.piped, row.piped);
  }
}

}  // namespace
