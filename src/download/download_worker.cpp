#include "download/download_worker.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>


#include "app/tarvello_dlg.h"
#include "manifest/temporary_manifest.h"
#include "download/commit_order.h"
#include "download/destination_folders.h"
#include "download/progress_callback.h"
#include "download/transfer_pool.h"
#include "log/log_print.h"
#include "platform/files/file_system.h"
#include "platform/ui/message_box.h"
#include "platform/files/card_file.h"
#include "platform/net/url_download.h"

namespace {

constexpr int kFirmwareMode = 1;

std::atomic<int> g_transfersPerRun{kTransfersPerRun};

// What became of one file's download, kept until the files before it are handed on.
struct Outcome {
  bool ended = false;
  HRESULT result = E_FAIL;
  const char* line = ">>DownloadAllFile error!\r\n";  // logged when it fails
  std::unique_ptr<CardFile> file;
};

}  // namespace

void SetTransfersPerRun(int transfers) { g_transfersPerRun.store(std::clamp(transfers, 1, kTransfersPerRun)); }

bool FetchFiles(CTarvelloDlg* dialog, const CString& currentDirectory, IBindStatusCallback* shown, int transfers) {
  // First, so that it goes last: the folders it removes on a failure are empty only once
  // every download has ended and the files nobody took are discarded.
  RunFolders folders;
  CommitOrder order(dialog, shown);
  const std::size_t count = dialog->fileCount > 0 ? static_cast<std::size_t>(dialog->fileCount) : 0;
  const std::size_t inFlight = static_cast<std::size_t>(std::clamp(transfers, 1, kTransfersPerRun));
  std::vector<Outcome> outcomes(count);
  // Every listed name is kept from the sweeps of stale temporaries until the run ends, since
  // a listed file may look like another's temporary.
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count && i < static_cast<std::size_t>(kFileListSize); ++i)
    names.push_back(dialog->fileList[i].name.str());
  const CardRunNames listed(std::move(names));
  // After the outcomes and the order, so that it goes first: its downloads report to the
  // order, and the files it still holds are discarded before anything else goes.
  TransferPool pool(static_cast<int>(std::min(inFlight, std::max<std::size_t>(count, 1))));

  auto fail = [&](const char* line, std::size_t index) {
    // The files before this one were fetched whole: they go in place and show as done
    // first, unless one of them fails, which then is the run's failure.
    if (order.ShowCommitted(CardCommitter::Wait::UntilKnown)) {
      LogPrint(dialog, line, static_cast<int>(index));
    } else {
      LogPrint(dialog, ">>DownloadAllFile error!\r\n");
    }
    return false;
  };
  // The run ends at `index` at the latest: nothing after it is started, and the downloads
  // after it stop.
  std::size_t end = count;
  auto endAt = [&](std::size_t index) {
    end = std::min(end, index + 1);
    order.StopAfter(index);
  };

  std::size_t started = 0;  // files whose download was started (or refused), in order
  std::size_t handed = 0;   // files handed to the order, in order
  while (handed < end) {
    // Started in table order, so that folders are made in that order too.
    while (started < end && pool.Outstanding() < inFlight) {
      const std::size_t i = started;
      // FileDirectoryGet logs its own line for a row outside the table: such a row is
      // prepared only once the files before it are done, so that the line follows theirs.
      if (i >= static_cast<std::size_t>(kFileListSize) && handed < i) break;
      ++started;
      Outcome& outcome = outcomes[i];
      if (folders.Prepare(static_cast<int>(i), dialog) != 0) {
        outcome.ended = true;
        outcome.line = ">>DownloadAllFile error %d\r\n";
        endAt(i);
        break;
      }
      CString relativePath = dialog->filePath;
      CString url = dialog->serverUrl + dialog->subFolder + relativePath;
      CString localPath = currentDirectory + relativePath;
      // A window closed during the run ends it here, and an empty current directory would
      // put the file at the file system's root instead of on the card.
      if (!IsWindow(dialog->m_hWnd) || currentDirectory.IsEmpty()) {
        outcome.ended = true;
        endAt(i);
        break;
      }
      pool.Start(TransferPool::Job{i, url, localPath, order.ProgressOf(i), &order.StopOf(i)});
    }

    // Handed on in table order: a file that ended before the ones ahead of it waits.
    while (handed < end && outcomes[handed].ended) {
      Outcome& outcome = outcomes[handed];
      if (outcome.result != S_OK) return fail(outcome.line, handed);
      order.Queue(std::move(outcome.file));
      ++handed;
      if (!order.ShowCommitted(CardCommitter::Wait::No)) return fail(">>DownloadAllFile error!\r\n", handed);
    }
    if (handed == end || pool.Outstanding() == 0) continue;

    TransferPool::Done done = pool.TakeEnded();
    Outcome& outcome = outcomes[done.index];
    outcome.ended = true;
    outcome.result = done.result;
    outcome.file = std::move(done.file);
    if (done.result != S_OK) endAt(done.index);
  }
  if (!order.ShowCommitted(CardCommitter::Wait::UntilKnown)) {
    LogPrint(dialog, ">>DownloadAllFile error!\r\n");
    return false;
  }
  folders.Keep();
  return true;
}

namespace {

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

  if (!FetchFiles(dialog, currentDirectory, &callback, g_transfersPerRun.load())) {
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
