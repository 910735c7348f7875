// The download's status callback: what the progress bar and the percent label show for a
// report, from the user-interface thread, from a worker, and once the dialog is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "download/progress_callback.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/ui_wait.h"

namespace {

constexpr char16_t kOldLabel[] = u"old";

class ProgressCallbackTest : public DialogFixture {
 protected:
  CWnd* Bar() { return dialog.GetDlgItem(IDC_PROGRESS_BAR); }
  CWnd* Label() { return dialog.GetDlgItem(IDC_PERCENT_LABEL); }

  std::string LabelText() {
    CString text;
    Label()->GetWindowText(text);
    return ToUtf8(text.str());
  }
  LRESULT BarLow() { return Bar()->SendMessage(PBM_GETRANGE, TRUE); }
  LRESULT BarHigh() { return Bar()->SendMessage(PBM_GETRANGE, FALSE); }
  LRESULT BarPos() { return Bar()->SendMessage(PBM_GETPOS); }

  // A state that no report below leaves by chance.
  void Prime() {
    Label()->SetWindowText(kOldLabel);
    Bar()->SendMessage(PBM_SETRANGE32, 0, 7);
    Bar()->SendMessage(PBM_SETPOS, 3);
  }

  CBindCallback callback{&dialog};
};

}  // namespace

TEST_F(ProgressCallbackTest, ReportSetsTheBarAndTheTruncatedPercentage) {
  struct Row {
    const char* name;
    ULONG progress;
    ULONG total;
    std::string label;  // "old" when the label must keep its text
    LRESULT high;
    LRESULT position;   // after the bar's own clamping
  };
  const Row rows[] = {
      {"one third", 1, 3, "33%", 3, 1},
      {"two thirds truncate, not round", 2, 3, "66%", 3, 2},
      {"just under complete", 999, 1000, "99%", 1000, 999},
      {"complete", 1000, 1000, "100%", 1000, 1000},
      {"nothing yet", 0, 1000, "0%", 1000, 0},
      {"more than announced: label over 100, bar clamped", 150, 100, "150%", 100, 100},
      // Totals of 2^31 and more wrap to a negative high bound: an empty bar.
      {"largest counts read unsigned", 4294967295u, 4294967295u, "100%", -1, 0},
      {"counts above 2^31 read unsigned", 3000000000u, 4000000000u, "75%", -294967296, 0},
      {"unknown total", 500, 0, "old", 0, 0},
      {"largest percentage that fits an int", 21474836, 1, "2147483600%", 1, 1},
      {"percentage beyond an int keeps the label", 21474837, 1, "old", 1, 1},
      {"largest progress over a total of one", 4294967295u, 1, "old", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prime();
    EXPECT_EQ(callback.OnProgress(row.progress, row.total, BINDSTATUS_DOWNLOADINGDATA, nullptr), S_OK);
    EXPECT_EQ(LabelText(), row.label);
    EXPECT_EQ(BarLow(), 0);
    EXPECT_EQ(BarHigh(), row.high);
    EXPECT_EQ(BarPos(), row.position);
  }
}

TEST_F(ProgressCallbackTest, EveryStatusCodeUpdatesTheControls) {
  const ULONG codes[] = {0, BINDSTATUS_CONNECTING, BINDSTATUS_BEGINDOWNLOADDATA, BINDSTATUS_ENDDOWNLOADDATA, 99};
  for (ULONG code : codes) {
    SCOPED_TRACE(code);
    Prime();
    EXPECT_EQ(callback.OnProgress(1, 4, code, u"status text"), S_OK);
    EXPECT_EQ(LabelText(), "25%");
    EXPECT_EQ(BarHigh(), 4);
    EXPECT_EQ(BarPos(), 1);
  }
}

TEST_F(ProgressCallbackTest, OtherMethodsAreNotImplementedAndWriteNothing) {
  // Called through the interface, as the download service calls them.
  IBindStatusCallback* status = &callback;
  const IID anyIid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

  int marker = 0;
  void* object = &marker;
  EXPECT_EQ(status->QueryInterface(anyIid, &object), E_NOTIMPL);
  EXPECT_EQ(object, &marker);
  EXPECT_EQ(status->AddRef(), 0u);
  EXPECT_EQ(status->Release(), 0u);

  LONG priority = 12345;
  EXPECT_EQ(status->GetPriority(&priority), E_NOTIMPL);
  EXPECT_EQ(priority, 12345);
  DWORD bindFlags = 0xA5A5A5A5u;
  EXPECT_EQ(status->GetBindInfo(&bindFlags, nullptr), E_NOTIMPL);
  EXPECT_EQ(bindFlags, 0xA5A5A5A5u);

  EXPECT_EQ(status->OnStartBinding(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(status->OnLowResource(0), E_NOTIMPL);
  EXPECT_EQ(status->OnStopBinding(S_OK, nullptr), E_NOTIMPL);
  EXPECT_EQ(status->OnDataAvailable(0, 0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(status->OnObjectAvailable(anyIid, nullptr), E_NOTIMPL);
  EXPECT_EQ(callback.dialog, &dialog);
}

TEST_F(ProgressCallbackTest, ReportFromAWorkerThreadReachesTheControls) {
  Prime();
  std::atomic<bool> done{false};
  HRESULT result = E_FAIL;
  std::thread worker([&] {
    result = callback.OnProgress(40, 80, BINDSTATUS_DOWNLOADINGDATA, nullptr);
    done = true;
  });
  ASSERT_TRUE(ServeAndJoin(worker, done, dialog)) << "the worker's report was not served in time";
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(LabelText(), "50%");
  EXPECT_EQ(BarHigh(), 80);
  EXPECT_EQ(BarPos(), 40);
}

TEST_F(ProgressCallbackTest, ReportAfterTheDialogIsDestroyedIsHarmless) {
  dialog.DestroyWindow();
  EXPECT_EQ(callback.OnProgress(1, 2, BINDSTATUS_DOWNLOADINGDATA, nullptr), S_OK);
  EXPECT_EQ(callback.OnProgress(0, 0, BINDSTATUS_ENDDOWNLOADDATA, nullptr), S_OK);
  // From a worker no loop is needed: a message to a window that is gone returns at once.
  HRESULT result = E_FAIL;
  std::thread worker([&] { result = callback.OnProgress(1, 2, BINDSTATUS_DOWNLOADINGDATA, nullptr); });
  worker.join();
  EXPECT_EQ(result, S_OK);
}
