// A fixture with the main dialog's window made (modeless, on the offscreen platform) and
// set as the application's main window, so that its controls, log pane and message boxes
// behave as in a run. Message boxes are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tarvello_app.h"
#include "app/tarvello_dlg.h"
#include "platform/message_box.h"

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

  CTarvelloDlg dialog;
  // The text of every message box shown, in order (UTF-8). Written on the user-interface
  // thread only.
  std::vector<std::string> boxes;

 private:
  MessageBoxHandler previousHandler_;
};
