// Entry point of `tarvello`, the windowed updater.
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/update_host.h"
#include "platform/core/text_convert.h"
#include "platform/process/app.h"
#include "platform/process/console.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/desktop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_platform.h"

namespace {

// The status of a window program that found no display: neither success nor a bad
// argument, so that a launcher's script can tell it apart.
constexpr int kNoDisplayStatus = 3;

// The status of a bad argument or setting.
constexpr int kRefusedStatus = 2;

// Shows a refusal line of standard error ("tarvello: ...\n") in an error box, without the
// program's name (the box's title) and the line's end. The windowing system is up.
void ShowRefusalBox(std::string_view line) {
  const std::string prefix = std::string(ProgramName(Program::Window)) + ": ";
  if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  (void)AfxMessageBox(Utf8ToUtf16(line).c_str(), MB_OK | MB_ICONERROR);
}

// Refuses to run before any window opened: the line on standard error, as scripts read it,
// and, where a display can show it, the same words in an error box, since a user who
// started the program from a desktop menu or with a double click reads no standard error.
int RefuseBeforeWindow(StopSignals& stopSignals, const std::string& line, char** argv) {
  WriteStandardText(StandardStream::Error, line);
  if (DisplayAvailable()) {
    // The windowing system is given no options of its own, as for the window below, and
    // its diagnostics are dropped: standard error holds the refusal alone, as without a
    // display.
    int uiArgc = 1;
    UiPlatform platform(uiArgc, argv, UiChatter::Silenced);
    ShowRefusalBox(line);
  }
  stopSignals.EndProcessIfStopped();
  return kRefusedStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, while this is the only thread: every thread started later inherits it.
  // The system's request to end the process then closes the window as its close box does.
  StopSignals stopSignals;
  // Its few lines of text are the same bytes on both systems, as the runner's are.
  UseExactStandardStreams();
  const CommandLine line = ParseCommandLine(Program::Window, argc, argv);
  // Each line of text goes through WriteStandardText: a window program typed into a Command
  // Prompt has no standard streams unless they were redirected, and the console shows it then.
  switch (line.action) {
    case CommandAction::Help:
      WriteStandardText(StandardStream::Output, UsageText(Program::Window));
      return 0;
    case CommandAction::Version:
      WriteStandardText(StandardStream::Output, VersionText(Program::Window));
      return 0;
    case CommandAction::UsageError:
      WriteStandardText(StandardStream::Error, UsageErrorText(Program::Window, line.error));
      return kRefusedStatus;
    case CommandAction::Run:
      break;
  }
  // `tarvello FOLDER` runs as if started in FOLDER (the card).
  if (!EnterCardFolder(line, argc, argv)) {
    return RefuseBeforeWindow(stopSignals, FolderRefusalText(Program::Window, line, argc, argv), argv);
  }
  std::string error;
  if (!ConfigureUpdateHost(line.host, &error)) {
    return RefuseBeforeWindow(stopSignals, "tarvello: " + error + "\n", argv);
  }
  if (!DisplayAvailable()) {
    WriteStandardText(StandardStream::Error,
                      "tarvello: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY name none "
                      "that answers); tarvello-cli runs the same update without one\n");
    return kNoDisplayStatus;
  }

  // The framework's entry point (AfxWinMain) in two steps, so that the folder chooser can
  // run once the windowing system is up and before the application's window opens. The
  // windowing system is given no options of its own: every argument is ours.
  int status = 0;
  {
    int uiArgc = 1;
    UiPlatform platform(uiArgc, argv);
    FolderChoice choice = FolderChoice::Entered;
    if (line.folder == CardFolder::Chosen && !StopRequested()) choice = ChooseCurrentFolder(u"選擇記憶卡的資料夾");
    if (choice == FolderChoice::Refused) {
      const std::string refusal = "tarvello: the chosen folder cannot be entered\n";
      WriteStandardText(StandardStream::Error, refusal);
      ShowRefusalBox(refusal);
      status = kRefusedStatus;
    } else if (choice == FolderChoice::Entered && AfxGetApp() != nullptr) {
      (void)AfxGetApp()->InitInstance();
      status = AfxGetApp()->ExitInstance();
    }
  }
  stopSignals.EndProcessIfStopped();
  return status;
}
