// A fixture with the main dialog's window made (modeless, on the offscreen platform) and
// set as the application's main window, so that its controls, log pane and message boxes
// behave as in a run. Message boxes are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/resources.h"
#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_platform.h"

// The control `id`'s place in the main dialog's template, in the dialog's pixels (its dialog
// units mapped as the dialog maps them), moved right by `dx`; empty when there is none.
inline RECT TemplatePlace(const CTarvelloDlg& dialog, int id, int dx = 0) {
  const DialogTemplate* t = TarvelloResources().findDialog(IDD_TARVELLO_DIALOG);
  for (std::size_t i = 0; i < t->controlCount; ++i) {
    const DialogControlTemplate& c = t->controls[i];
    if (c.id != id) continue;
    // Position and size are each scaled on their own, as the dialog places its controls.
    RECT r{c.x, c.y, c.cx, c.cy};
    dialog.MapDialogRect(&r);
    return RECT{r.left + dx, r.top, r.left + dx + r.right, r.top + r.bottom};
  }
  return RECT{};
}

class DialogFixture : public testing::Test {
 protected:
  void SetUp() override {
    previousHandler_ = SetMessageBoxHandler([this](const CString&, const CString& text, UINT) {
      boxes.push_back(ToUtf8(text.str()));
      return IDOK;
    });
    theApp.m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.Create());
  }

  void TearDown() override {
    dialog.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    SetMessageBoxHandler(previousHandler_);
  }

  // The log pane's whole text, as UTF-8.
  std::string LogText() const {
    CString text;
    dialog.logEdit.GetWindowText(text);
    return ToUtf8(text.str());
  }

  // Clicks the button `id` the way the user does; a run it starts goes on in the worker.
  void PressButton(int id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                       reinterpret_cast<LPARAM>(dialog.GetDlgItem(id)->m_hWnd));
  }

  bool WorkerRunning() const { return dialog.workerThread != nullptr && !dialog.workerThread->Finished(); }

  // Waits, at most `limit`, until the worker has ended, then handles what it sent the
  // window. False when it is still running.
  [[nodiscard]] bool WaitForRunEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (WorkerRunning() && std::chrono::steady_clock::now() < end) UiPlatform::WaitForEvents(20);
    UiPlatform::ProcessPendingEvents();
    return !WorkerRunning();
  }

  // Clicks the button `id` and waits (bounded) for the run to end.
  void Click(int id) {
    PressButton(id);
    ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
  }

  bool ButtonsEnabled() { return dialog.dataButton.IsWindowEnabled() && dialog.firmwareButton.IsWindowEnabled(); }

  CTarvelloDlg dialog;
  // The text of every message box shown, in order (UTF-8). Written on the user-interface
  // thread only.
  std::vector<std::string> boxes;

 private:
  MessageBoxHandler previousHandler_;
};
