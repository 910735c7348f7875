#include "download/download_worker.h"

#include "app/tarvello_dlg.h"
#include "manifest/temporary_manifest.h"
#include "download/commit_order.h"
#include "download/destination_folders.h"
#include "download/progress_callback.h"
#include "log/log_print.h"
#include "platform/files/file_system.h"
#include "platform/ui/message_box.h"
#include "platform/files/card_file.h"
#include "platform/net/url_download.h"

namespace {

constexpr int kFirmwareMode = 1;

// Fetches every file; false at the first one that fails, after its line is logged. Each
// file is put in place on the committer's thread while the next one is fetched; what the
// window shows follows the order of a run that waited for each (CommitOrder).
bool FetchAll(CTarvelloDlg* dialog, const CString& currentDirectory, CBindCallback* callback) {
  CommitOrder order(dialog, callback);
  auto fail = [&](const char* line, int index) {
    // The files before this one were fetched whole: they go in place and show as done
    // first, unless one of them fails, which then is the run's failure.
    if (order.ShowCommitted(CardCommitter::Wait::UntilKnown)) {
      LogPrint(dialog, line, index);
    } else {
      LogPrint(dialog, ">>DownloadAllFile error!\r\n");
    }
    return false;
  };
  for (int i = 0; i < dialog->fileCount; ++i) {
    if (FileDirectoryGet(i, dialog) != 0) return fail(">>DownloadAllFile error %d\r\n", i);
    CString relativePath = dialog->filePath;
    CString url = dialog->serverUrl + dialog->subFolder + relativePath;
    CString localPath = currentDirectory + relativePath;
    // A window closed during the run ends it here, and an empty current directory would
    // put the file at the file system's root instead of on the card.
    bool usable = IsWindow(dialog->m_hWnd) && !currentDirectory.IsEmpty();
    std::unique_ptr<CardFile> file;
    if (!usable || URLDownloadToCardFile(url, localPath, &order, &file) != S_OK)
      return fail(">>DownloadAllFile error!\r\n", i);
    order.Queue(std::move(file));
    if (!order.ShowCommitted(CardCommitter::Wait::No)) return fail(">>DownloadAllFile error!\r\n", i);
  }
  if (!order.ShowCommitted(CardCommitter::Wait::UntilKnown)) {
    LogPrint(dialog, ">>DownloadAllFile error!\r\n");
    return false;
  }
  return true;
}

void EnableButtons(CTarvelloDlg* dialog) {
  dialog->dataButton.EnableWindow(TRUE);
  dialog->firmwareButton.EnableWindow(TRUE);
}

}  // namespace

UINT DownloadAllFile(void* parameter) {
  auto* dialog = static_cast<CTarvelloDlg*>(parameter);
  CString currentDirectory = GetCurrentDirectoryString();
  CBindCallback callback(dialog);
  LogPrint(dialog, "MainDlg->fileCount %d\r\n", dialog->fileCount);
  bool firmware = dialog->downloadMode == kFirmwareMode;

  if (!FetchAll(dialog, currentDirectory, &callback)) {
    if (firmware) {
      LogPrint(dialog, ">>Firmware Download error!\r\n");
      dialog->ReportFirmwareFailure(2002);
    } else {
      LogPrint(dialog, ">>Download error!\r\n");
      dialog->ReportDataFailure(1001);
    }
    EnableButtons(dialog);
    return static_cast<UINT>(DownloadResult::Failed);
  }

  LogPrint(dialog, firmware ? ">>Firmware Download finished!\r\n" : ">>Download finished!\r\n");
  LogPrint(dialog, "Please plug out the USB cable!\r\n");
  dialog->configFile.Close();
  (void)DeleteFileW(kTemporaryManifestName);
  (void)AfxMessageBox(firmware ? u"程序下載成功" : u"數據更新成功！", MB_OK);
  EnableButtons(dialog);
  return static_cast<UINT>(DownloadResult::Succeeded);
}
