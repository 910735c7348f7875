// service_bench: the download service alone, without the window or the log. Fetches the
// files named on the command line (URLs) one after another on one thread, into the current
// directory under their last path segment, and prints the wall time per file. Set beside
// a whole run of tarvello-cli it shows what the window's messages add to each file.
//
//   service_bench URL...
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/core/cstring.h"
#include "platform/net/url_download.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: service_bench URL...\n", stderr);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    std::string url = argv[i];
    std::string name = url.substr(url.rfind('/') + 1);
    CString wideUrl = FromUtf8(url);
    CString widePath = FromUtf8(name);
    HRESULT result = URLDownloadToFileW(nullptr, wideUrl, widePath, 0, nullptr);
    if (result != S_OK) {
      std::fprintf(stderr, "service_bench: %s failed: 0x%08X\n", url.c_str(), static_cast<unsigned>(result));
      return 1;
    }
  }
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("files=%d ms_per_file=%.3f\n", argc - 1, took.count() / (argc - 1));
  return 0;
}
