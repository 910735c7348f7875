// tarvello-cli: the same dialog, commands and worker as the windowed tool, without a
// display or any windowing system (it links the headless window backend). The log goes to
// standard output as it arrives, every message box to standard error, and the exit status
// tells how the run ended.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "app/update_host.h"
#include "download/download_worker.h"
#include "platform/process/console.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/process/startup_folder.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "tools/cli/terminal_text.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvello-cli [--firmware] [FOLDER]\n"
    "  Updates the memory card in FOLDER, else in the current directory, from the update\n"
    "  server.\n"
    "  Without options: the data update; --firmware: the firmware update.\n"
    "  The server's host is TARVELLO_UPDATE_HOST (host or host:port), else the built-in one.\n"
    "  The log goes to standard output, each message box's text to standard error. On a\n"
    "  terminal, control characters are shown escaped: \\t for TAB, \\r for a CR without its\n"
    "  LF, \\xHH for the other C0 controls and DEL (\\x1b is ESC), \\u0080..\\u009f for the C1\n"
    "  controls; \"\\r\\n\" and \"\\n\" stay line ends. Into a pipe or a file the bytes are exact.\n"
    "  SIGTERM, SIGINT and SIGHUP stop a run as closing the window does: the transfer stops,\n"
    "  its temporary file goes, the old file stays, no box is shown, and the runner then ends\n"
    "  by that signal. A closed standard output stops it the same way, ending by SIGPIPE.\n"
    "  Exit status: 0 the update succeeded, 1 it failed, 2 a bad argument or host setting.\n";

// One of the runner's output streams. Text goes out as it is written, as UTF-8: escaped
// when the stream is a terminal (see tools/cli/terminal_text.h), byte for byte otherwise.
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream), terminal_(IsTerminal(stream)) {}

  // False once a write to the stream has failed; nothing is written after that.
  [[nodiscard]] bool Write(std::u16string_view text) {
    return Put(terminal_ ? terminalText_.Escape(text) : ToUtf8(text));
  }
  // The end of the output: writes what the terminal form still held back.
  [[nodiscard]] bool Finish() { return Put(terminalText_.Finish()); }

 private:
  bool Put(const std::string& bytes) {
    if (failed_) return false;
    if (bytes.empty()) return true;
    failed_ = std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size() || std::fflush(stream_) != 0;
    return !failed_;
  }

  std::FILE* stream_;
  bool terminal_;
  bool failed_ = false;
  TerminalText terminalText_;
};

// Runs one update in the dialog, from the click on `button` until the run has ended and
// its worker is gone, and returns the exit status for how it ended: 0 only when the
// download worker's result says that every file is in place, else 1. A run without a
// worker (no manifest, a manifest that does not parse, no device name, no thread) has
// ended at its failure box by the time the click returns.
int RunUpdate(int button, char** argv) {
  // The window backend shows nothing and has no options of its own to read.
  int uiArgc = 1;
  UiPlatform platform(uiArgc, argv);

  Output out(stdout);
  Output err(stderr);
  // Only for when to stop serving the worker: a run's box is the last thing it asks of
  // this thread. How the run ended is the worker's result, whatever the box said.
  bool boxShown = false;
  (void)SetMessageBoxHandler([&boxShown, &err](const CString&, const CString& text, UINT) {
    (void)err.Write(text.str());
    (void)err.Write(u"\n");
    boxShown = true;
    return IDOK;
  });

  bool succeeded = false;
  {
    CTarvelloDlg dialog;
    theApp.m_pMainWnd = &dialog;
    if (!dialog.Create()) {
      std::fputs("tarvello-cli: the dialog could not be made\n", stderr);
      (void)SetMessageBoxHandler(nullptr);
      return 1;
    }
    SetEditInsertObserver(dialog.logEdit.m_hWnd, [&out](std::u16string_view text) {
      // Nobody reads the log any more: the run stops as it would have on SIGPIPE.
      if (!out.Write(text)) RequestStop(StopCause::BrokenOutput);
    });

    if (!StopRequested()) {
      dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(dialog.GetDlgItem(button)->m_hWnd));
    }
    // The click has either ended the run at its box or started the worker, which ends it.
    // The loop serves the worker until it has returned, shown its box or been told to
    // stop. Then the window goes, so that every message the worker still sends returns at
    // once and a stopped transfer ends, and the worker is waited for; its result is read
    // before the dialog's destructor hands the thread back to the platform.
    CWinThread* worker = dialog.workerThread;
    while (!StopRequested() && !boxShown && worker != nullptr && !worker->Finished())
      UiPlatform::WaitForEvents(100);
    dialog.DestroyWindow();
    if (worker != nullptr) {
      worker->Join();
      succeeded = static_cast<DownloadResult>(worker->ExitCode()) == DownloadResult::Succeeded;
    }
    theApp.m_pMainWnd = nullptr;
  }
  (void)SetMessageBoxHandler(nullptr);
  (void)out.Finish();
  (void)err.Finish();
  return succeeded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, while this is the only thread: every thread started later inherits it.
  StopSignals stopSignals;
  UseExactStandardStreams();

  int button = IDC_DATA_BUTTON;
  int folder = 0;  // the index of the FOLDER argument, 0 when there is none
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--firmware") == 0 && button != IDC_FIRMWARE_BUTTON) {
      button = IDC_FIRMWARE_BUTTON;
      continue;
    }
    if (argv[i][0] != '-' && folder == 0) {
      folder = i;
      continue;
    }
    std::fprintf(stderr, "tarvello-cli: unknown argument '%s'\n%s", argv[i], kUsage);
    return 2;
  }
  if (folder != 0 && !EnterFolderArgument(argc, argv, folder)) {
    std::fprintf(stderr, "tarvello-cli: %s: not a folder that can be entered\n", argv[folder]);
    return 2;
  }
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "tarvello-cli: %s\n", error.c_str());
    return 2;
  }

  int status = 0;
  {
    // Nobody left to read the log stops the run at once, not at its next line: a stalled
    // or slow file may keep the log quiet for a long while.
    StandardOutputWatch outputWatch;
    status = RunUpdate(button, argv);
  }
  stopSignals.EndProcessIfStopped();
  return status;
}
