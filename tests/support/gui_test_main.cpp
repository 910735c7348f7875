// main() of every test binary: brings up the windowing system on Qt's offscreen platform
// (unless the environment picks another) before the tests run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui_platform.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  UiPlatform platform(argc, argv, UiChatter::Silenced);
  return RUN_ALL_TESTS();
}
