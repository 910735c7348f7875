// Lines reaching the log pane through LogPrint.
#include "log/log_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui_platform.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/ui_wait.h"

class LogPaneTest : public DialogFixture {
 protected:
  std::pair<DWORD, DWORD> Selection() {
    DWORD start = 0;
    DWORD end = 0;
    dialog.logEdit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
};

TEST_F(LogPaneTest, LinesFollowOneAnotherAndOnlyCrLfEndsThem) {
  LogPrint(&dialog, "Connecting to server, please waiting...\r\n");
  LogPrint(&dialog, ">>ConfigFileParse total: %d\r\n", 3);
  LogPrint(&dialog, "can't open\n");
  LogPrint(&dialog, "");
  LogPrint(&dialog, "empty\n");
  LogPrint(&dialog, "%s|%c|end\r\n", "name", 0);
  // "%c" of 0 ends the shown line there: "|end\r\n" never reaches the pane.
  EXPECT_EQ(LogText(),
            "Connecting to server, please waiting...\r\n"
            ">>ConfigFileParse total: 3\r\n"
            "can't open\nempty\nname|");
  EXPECT_EQ(dialog.logEdit.SendMessage(EM_GETLINECOUNT), 3) << "a lone \\n breaks no line";
}

TEST_F(LogPaneTest, ALineGoesInAtTheCaretTheUserLeftAndCollapsesASelection) {
  LogPrint(&dialog, "first\r\n");
  LogPrint(&dialog, "second\r\n");
  dialog.logEdit.SendMessage(EM_SETSEL, 7, 7);  // the user clicked at the start of "second"
  LogPrint(&dialog, "[here]");
  EXPECT_EQ(LogText(), "first\r\n[here]second\r\n");
  EXPECT_EQ(Selection(), std::make_pair(13u, 13u));

  dialog.logEdit.SendMessage(EM_SETSEL, 0, 5);  // "first" selected, caret after it
  LogPrint(&dialog, "+");
  EXPECT_EQ(LogText(), "first+\r\n[here]second\r\n") << "the selection is kept, the line goes in at the caret";
}

TEST_F(LogPaneTest, TextIsConvertedFromTheAnsiCodePage) {
  LogPrint(&dialog, "%s %s\r\n", "caf\xc3\xa9", "數據");
  EXPECT_EQ(LogText(), "café 數據\r\n");
}

TEST_F(LogPaneTest, AWorkersLineStandsInThePaneWhenLogPrintReturns) {
  std::string seenByWorker;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    LogPrint(&dialog, ">>DownloadAllFile success!\r\n");
    CString text;
    dialog.logEdit.GetWindowText(text);
    seenByWorker = ToUtf8(text.str());
    done = true;
  });
  ASSERT_TRUE(ServeAndJoin(worker, done, dialog)) << "the worker's line was not served in time";
  EXPECT_EQ(seenByWorker, ">>DownloadAllFile success!\r\n");
}
