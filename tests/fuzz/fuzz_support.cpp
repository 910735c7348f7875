#include "tests/fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "platform/ui/ui_platform.h"

CTarvelloDlg& FuzzDialog() {
  // Never destroyed: the process ends with libFuzzer's exit, and tearing the windowing
  // system down in a static destructor would race the dialog's own.
  static CTarvelloDlg* dialog = [] {
    // A fuzz run must never reach a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The windowing system keeps a reference to argc, so both outlive it. libFuzzer's own
    // command line is not handed over: the windowing system would take options from it.
    static int argc = 1;
    static char name[] = "tarvello-fuzz";
    static char* argv[] = {name, nullptr};
    static UiPlatform* platform = new UiPlatform(argc, argv, UiChatter::Silenced);
    (void)platform;
    auto* made = new CTarvelloDlg;
    theApp.m_pMainWnd = made;
    FUZZ_CHECK(made->Create());
    // Hidden, so that the runs' log lines are never painted.
    made->ShowWindow(SW_HIDE);
    return made;
  }();
  return *dialog;
}

void FinishRun() { UiPlatform::ProcessPendingEvents(); }

MemoryFile::MemoryFile() {
  fd_ = memfd_create("tarvello-fuzz-input", MFD_CLOEXEC);
  FUZZ_CHECK(fd_ >= 0);
  path_ = FromUtf8("/proc/self/fd/" + std::to_string(fd_));
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

void MemoryFile::Write(std::string_view bytes) {
  FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(written > 0);
    done += static_cast<size_t>(written);
  }
}
