// tarvello-cli: the same dialog, commands and worker as the windowed tool, without a
// display. The log goes to standard output as it arrives, every message box to standard
// error, and the exit status tells how the run ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "app/update_host.h"
#include "platform/controls.h"
#include "platform/message_box.h"
#include "platform/ui_platform.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvello-cli [--firmware]\n"
    "  Updates the memory card in the current directory from the update server.\n"
    "  Without options: the data update; --firmware: the firmware update.\n"
    "  The server's host is TARVELLO_UPDATE_HOST (host or host:port), else the built-in one.\n"
    "  Exit status: 0 the update succeeded, 1 it failed, 2 a bad argument or host setting.\n";

enum class Outcome { None, Success, Failure };

bool IsSuccessBox(const CString& text) { return text == u"數據更新成功！" || text == u"程序下載成功"; }

void WriteUtf8(std::FILE* stream, std::u16string_view text) {
  std::string bytes = ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  bool firmware = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--firmware") == 0 && !firmware) {
      firmware = true;
      continue;
    }
    std::fprintf(stderr, "tarvello-cli: unknown argument '%s'\n%s", argv[i], kUsage);
    return 2;
  }
  std::string error;
  if (!ConfigureUpdateHost(&error)) {
    std::fprintf(stderr, "tarvello-cli: %s\n", error.c_str());
    return 2;
  }

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  UiPlatform platform(qtArgc, argv, UiChatter::Silenced);

  Outcome outcome = Outcome::None;
  (void)SetMessageBoxHandler([&outcome](const CString&, const CString& text, UINT) {
    WriteUtf8(stderr, text.str());
    std::fputc('\n', stderr);
    outcome = IsSuccessBox(text) ? Outcome::Success : Outcome::Failure;
    return IDOK;
  });

  {
    CTarvelloDlg dialog;
    theApp.m_pMainWnd = &dialog;
    if (!dialog.Create()) {
      std::fputs("tarvello-cli: the dialog could not be made\n", stderr);
      return 1;
    }
    SetEditInsertObserver(dialog.logEdit.m_hWnd, [](std::u16string_view text) { WriteUtf8(stdout, text); });

    int button = firmware ? IDC_FIRMWARE_BUTTON : IDC_DATA_BUTTON;
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(dialog.GetDlgItem(button)->m_hWnd));
    // A run that got as far as the worker ends when the worker does; every other run has
    // ended with its box already.
    while (outcome == Outcome::None && dialog.workerThread != nullptr && !dialog.workerThread->Finished())
      UiPlatform::WaitForEvents(100);
    dialog.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
  }
  return outcome == Outcome::Success ? 0 : 1;
}
