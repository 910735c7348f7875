// tarvello-cli: the same dialog, commands and worker as the windowed tool, without a
// display or any windowing system (it links the headless window backend). The log goes to
// standard output as it arrives, every message box to standard error, and the exit status
// tells how the run ended.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "app/update_host.h"
#include "download/download_worker.h"
#include "platform/core/diagnostics.h"
#include "platform/core/text_convert.h"
#include "platform/process/console.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/process/startup_folder.h"
#include "platform/process/stop_signals.h"
#include "platform/process/terminal_size.h"
#include "platform/ui/ui_platform.h"
#include "tools/cli/progress_line.h"
#include "tools/cli/terminal_text.h"

namespace {

// The manifest's file as the progress line names it: its folders and name joined by '/'.
std::u16string ShownName(const FileEntry& entry) {
  if (entry.separatorCount <= 0) return entry.name.str();
  std::u16string name;
  for (int part = 0; part <= entry.separatorCount && part < 10; ++part) {
    if (part > 0) name += u'/';
    name += entry.parts[part].str();
  }
  return name;
}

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
  // Bytes of our own for the terminal (the progress line's drawing), written as they are.
  [[nodiscard]] bool WriteTerminalControl(const std::string& bytes) { return Put(bytes); }

  bool terminal() const { return terminal_; }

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

// The causes of failures (--verbose), from whichever thread failed, until the user-interface
// thread writes them: standard error belongs to that thread, which also draws the progress
// line there.
struct Causes {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex
};

Causes& PendingCauses() {
  static Causes causes;
  return causes;
}

void KeepCause(std::string_view line) {
  Causes& causes = PendingCauses();
  std::lock_guard<std::mutex> lock(causes.mutex);
  causes.lines.emplace_back(line);
}

std::vector<std::string> TakeCauses() {
  Causes& causes = PendingCauses();
  std::lock_guard<std::mutex> lock(causes.mutex);
  return std::exchange(causes.lines, {});
}

// Runs one update in the dialog, from the click on `button` until the run has ended and
// its worker is gone, and returns the exit status for how it ended: 0 only when the
// download worker's result says that every file is in place, else 1. A run without a
// worker (no manifest, a manifest that does not parse, no device name, no thread) has
// ended at its failure box by the time the click returns.
int RunUpdate(int button, Diagnostics diagnostics, char** argv) {
  // The window backend shows nothing and has no options of its own to read.
  int uiArgc = 1;
  UiPlatform platform(uiArgc, argv);

  Output out(stdout);
  Output err(stderr);
  // On a terminal, the file in hand shows on standard error; the line is erased before
  // every log line and box, so that they read as they would without it. It keeps to the
  // terminal's width as it is at each drawing.
  ProgressLine progress([] { return ChooseTerminalColumns(TerminalColumns(stderr), std::getenv("COLUMNS")); });
  const bool showProgress = err.terminal();
  auto eraseProgress = [&] {
    if (showProgress) (void)err.WriteTerminalControl(progress.Erase());
  };
  // Each cause on a line of its own, before the box that ends the run.
  if (diagnostics == Diagnostics::Verbose) SetDiagnosticSink(KeepCause);
  auto writeCauses = [&] {
    std::vector<std::string> lines = TakeCauses();
    if (lines.empty()) return;
    eraseProgress();
    for (const std::string& line : lines) (void)err.Write(u"tarvello-cli: " + Utf8ToUtf16(line) + u"\n");
  };
  // The log tells where the run is: the files are fetched after "MainDlg->fileCount", and
  // each one that is in place logs its success line, so their count is the file in hand.
  bool fetching = false;
  int filesDone = 0;
  // Only for when to stop serving the worker: a run's box is the last thing it asks of
  // this thread. How the run ended is the worker's result, whatever the box said.
  bool boxShown = false;
  (void)SetMessageBoxHandler([&boxShown, &err, &eraseProgress, &writeCauses](const CString&, const CString& text, UINT) {
    writeCauses();
    eraseProgress();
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
    SetEditInsertObserver(dialog.logEdit.m_hWnd, [&](std::u16string_view text) {
      eraseProgress();
      if (text.find(u"MainDlg->fileCount") != std::u16string_view::npos) fetching = true;
      for (size_t at = text.find(u">>DownloadAllFile success!"); at != std::u16string_view::npos;
           at = text.find(u">>DownloadAllFile success!", at + 1))
        ++filesDone;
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
    while (!StopRequested() && !boxShown && worker != nullptr && !worker->Finished()) {
      UiPlatform::WaitForEvents(100);
      writeCauses();
      if (showProgress && fetching && !boxShown && filesDone < dialog.fileCount && filesDone < kFileListSize) {
        const auto high = dialog.progressBar.SendMessage(PBM_GETRANGE, FALSE);
        (void)err.WriteTerminalControl(progress.Update(ProgressLine::Clock::now(), filesDone,
                                                       ShownName(dialog.fileList[filesDone]),
                                                       dialog.progressBar.GetPos(), static_cast<int>(high)));
      }
    }
    writeCauses();
    eraseProgress();
    dialog.DestroyWindow();
    if (worker != nullptr) {
      worker->Join();
      succeeded = static_cast<DownloadResult>(worker->ExitCode()) == DownloadResult::Succeeded;
    }
    theApp.m_pMainWnd = nullptr;
  }
  writeCauses();
  SetDiagnosticSink(nullptr);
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

  const CommandLine line = ParseCommandLine(Program::Runner, argc, argv);
  switch (line.action) {
    case CommandAction::Help:
      std::fputs(UsageText(Program::Runner).c_str(), stdout);
      return 0;
    case CommandAction::Version:
      std::fputs(VersionText(Program::Runner).c_str(), stdout);
      return 0;
    case CommandAction::UsageError:
      std::fputs(UsageErrorText(Program::Runner, line.error).c_str(), stderr);
      return 2;
    case CommandAction::Run:
      break;
  }
  if (!EnterCardFolder(line, argc, argv)) {
    std::fputs(FolderRefusalText(Program::Runner, line, argc, argv).c_str(), stderr);
    return 2;
  }
  std::string error;
  if (!ConfigureUpdateHost(line.host, &error)) {
    std::fprintf(stderr, "tarvello-cli: %s\n", error.c_str());
    return 2;
  }
  const int button = line.update == UpdateKind::Firmware ? IDC_FIRMWARE_BUTTON : IDC_DATA_BUTTON;

  int status = 0;
  {
    // Nobody left to read the log stops the run at once, not at its next line: a stalled
    // or slow file may keep the log quiet for a long while.
    StandardOutputWatch outputWatch;
    status = RunUpdate(button, line.diagnostics, argv);
  }
  stopSignals.EndProcessIfStopped();
  return status;
}
