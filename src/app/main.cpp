// Entry point of `tarvello`, the windowed updater.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/update_host.h"
#include "platform/process/app.h"
#include "platform/process/console.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/desktop.h"
#include "platform/ui/ui_platform.h"

namespace {

// The status of a window program that found no display: neither success nor a bad
// argument, so that a launcher's script can tell it apart.
constexpr int kNoDisplayStatus = 3;

}  // namespace

int main(int argc, char** argv) {
  // First of all, while this is the only thread: every thread started later inherits it.
  // The system's request to end the process then closes the window as its close box does.
  StopSignals stopSignals;
  // Its few lines of text are the same bytes on both systems, as the runner's are.
  UseExactStandardStreams();
  const CommandLine line = ParseCommandLine(Program::Window, argc, argv);
  switch (line.action) {
    case CommandAction::Help:
      std::fputs(UsageText(Program::Window).c_str(), stdout);
      return 0;
    case CommandAction::Version:
      std::fputs(VersionText(Program::Window).c_str(), stdout);
      return 0;
    case CommandAction::UsageError:
      std::fputs(UsageErrorText(Program::Window, line.error).c_str(), stderr);
      return 2;
    case CommandAction::Run:
      break;
  }
  // `tarvello FOLDER` runs as if started in FOLDER (the card).
  if (!EnterCardFolder(line, argc, argv)) {
    std::fputs(FolderRefusalText(Program::Window, line, argc, argv).c_str(), stderr);
    return 2;
  }
  std::string error;
  if (!ConfigureUpdateHost(line.host, &error)) {
    std::fprintf(stderr, "tarvello: %s\n", error.c_str());
    return 2;
  }
  if (!DisplayAvailable()) {
    std::fputs("tarvello: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY name none "
               "that answers); tarvello-cli runs the same update without one\n",
               stderr);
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
      std::fputs("tarvello: the chosen folder cannot be entered\n", stderr);
      status = 2;
    } else if (choice == FolderChoice::Entered && AfxGetApp() != nullptr) {
      (void)AfxGetApp()->InitInstance();
      status = AfxGetApp()->ExitInstance();
    }
  }
  stopSignals.EndProcessIfStopped();
  return status;
}
