// Entry point of `tarvello`, the windowed updater.
#include <cstdio>
#include <string>

#include "app/update_host.h"
#include "platform/process/app.h"
#include "platform/process/startup_folder.h"
#include "platform/process/stop_signals.h"

int main(int argc, char** argv) {
  // First of all, while this is the only thread: every thread started later inherits it.
  // The system's request to end the process then closes the window as its close box does.
  StopSignals stopSignals;
  // `tarvello FOLDER` runs as if started in FOLDER (the card); an argument that starts with
  // '-' is the windowing system's.
  if (argc > 1 && argv[1][0] != '-') {
    if (!EnterFolderArgument(argc, argv, 1)) {
      std::fprintf(stderr, "tarvello: %s: not a folder that can be entered\n", argv[1]);
      return 2;
    }
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argv[--argc] = nullptr;
  }
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "tarvello: %s\n", error.c_str());
    return 2;
  }
  int status = AfxWinMain(argc, argv);
  stopSignals.EndProcessIfStopped();
  return status;
}
