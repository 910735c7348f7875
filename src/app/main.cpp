// Entry point of `tarvello`, the windowed updater.
#include <cstdio>
#include <string>

#include "app/update_host.h"
#include "platform/app.h"

int main(int argc, char** argv) {
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "tarvello: %s\n", error.c_str());
    return 2;
  }
  return AfxWinMain(argc, argv);
}
