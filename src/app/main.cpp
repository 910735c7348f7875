// Entry point of `tarvello`, the windowed updater.
#include <cstdio>
#include <string>

#include "app/update_host.h"
#include "platform/app.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  // First of all, while this is the only thread: every thread started later inherits it.
  // The system's request to end the process then closes the window as its close box does.
  StopSignals stopSignals;
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "tarvello: %s\n", error.c_str());
    return 2;
  }
  int status = AfxWinMain(argc, argv);
  stopSignals.EndProcessIfStopped();
  return status;
}
