// Lines reaching the log pane through LogPrint.
#include "log/log_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "log/log_format.h"
#include "platform/core/text_convert.h"
#include "platform/ui/ui_platform.h"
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

// The line is text in the ANSI code page: UTF-8 on POSIX, the system's own on Windows.
TEST_F(LogPaneTest, TextIsConvertedFromTheAnsiCodePage) {
  struct Row {
    UINT codePage;
    const char* bytes;
    const char* shown;  // UTF-8
  };
  const Row rows[] = {
      {CP_UTF8, "caf\xc3\xa9 \xe6\x95\xb8\xe6\x93\x9a", "café 數據"},
      {1252, "caf\xe9 \x80", "café €"},
      {950, "\xbc\xc6\xbe\xda\xa4\x55\xb8\xfc", "數據下載"},
  };
  const Row* row = std::find_if(std::begin(rows), std::end(rows), [](const Row& r) { return r.codePage == GetACP(); });
  if (row == std::end(rows)) GTEST_SKIP() << "no case for the ANSI code page " << GetACP();
  LogPrint(&dialog, "%s %s\r\n", row->bytes, "end");
  EXPECT_EQ(LogText(), std::string(row->shown) + " end\r\n");
}

// A line too long for the line buffer is cut after its last whole character that leaves
// room for its line end, and still ends its line, whatever the code page's character sizes.
TEST_F(LogPaneTest, ALongLineIsCutAfterAWholeCharacterAndKeepsItsLineEnd) {
  const std::string prefix = ">>ConfigFileParse file folder: 1, name: ";
  for (const char16_t* character : {u"a", u"\u00e9", u"\u6578", u"\U0001F600"}) {
    const std::u16string wide(character);
    SCOPED_TRACE(ToUtf8(wide));
    // The character in the ANSI code page, when the code page holds it.
    char narrow[8] = {};
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow,
                                         sizeof narrow, nullptr, nullptr);
    char16_t back[4] = {};
    if (size <= 0 || MultiByteToWideChar(CP_ACP, 0, narrow, size, back, 4) != static_cast<int>(wide.size()) ||
        std::u16string(back, wide.size()) != wide)
      continue;
    std::string name;
    for (int i = 0; i < 600; ++i) name.append(narrow, static_cast<size_t>(size));
    for (const char* lineEnd : {"\r\n", "\n"}) {
      dialog.logEdit.SetWindowText(u"");
      LogPrint(&dialog, (prefix + "%s" + lineEnd).c_str(), name.c_str());
      const size_t fits = (kLogLineSize - 1 - std::strlen(lineEnd) - prefix.size()) / static_cast<size_t>(size);
      std::string expected = prefix;
      for (size_t i = 0; i < fits; ++i) expected += ToUtf8(wide);
      EXPECT_EQ(LogText(), expected + lineEnd);
    }
  }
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
