// main() of every test binary: brings up the windowing system before the tests run; for Qt
// on its offscreen platform, unless the environment picks another.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/ui_platform.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (their discovery by the build) shows no window, so it needs no
  // display: the windowing system is not brought up for it.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
#ifndef _WIN32
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  UiPlatform platform(argc, argv, UiChatter::Silenced);
  return RUN_ALL_TESTS();
}
