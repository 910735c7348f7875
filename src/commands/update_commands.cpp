// The two update commands: prepare a run, fetch and parse the manifest, and hand the run to
// the download worker. A failure before the worker starts ends the run here.
#include <string>

#include "app/tarvello_dlg.h"
#include "manifest/temporary_manifest.h"
#include "download/download_worker.h"
#include "log/log_print.h"
#include "manifest/config_parser.h"
#include "platform/core/diagnostics.h"
#include "platform/files/file_system.h"
#include "platform/net/url_download.h"

namespace {

// What tells a data update from a firmware update, up to the worker's start.
struct UpdateCommand {
  int downloadMode;
  const CString CTarvelloDlg::*configName;
  int (*parse)(CTarvelloDlg* dialog);
  void (CTarvelloDlg::*report)(int code);
  const char* downloadFailedLine;
  int downloadFailedCode;
  const char* openFailedLine;
  int openFailedCode;
  const char* parseFailedLine;
  int parseFailedCode;
  int workerFailedCode;
};

constexpr UpdateCommand kDataUpdate{
    0,
    &CTarvelloDlg::dataConfigName,
    &ConfigFileParse,
    &CTarvelloDlg::ReportDataFailure,
    "Download config file failed!\r\n",
    1004,
    "Open config file failed! please re-start to download again!\r\n",
    1003,
    ">>Parse error!\r\n",
    1002,
    1001,
};

constexpr UpdateCommand kFirmwareUpdate{
    1,
    &CTarvelloDlg::firmwareConfigName,
    &FirmwareConfigFileParse,
    &CTarvelloDlg::ReportFirmwareFailure,
    "Download firmware config file failed!\r\n",
    2005,
    "Open firmware config file failed! please re-start to download again!\r\n",
    2004,
    ">>Firmware Parse error!\r\n",
    2003,
    2002,
};

void BeginRun(CTarvelloDlg* dialog) {
  dialog->logEdit.SetWindowText(u"");
  for (FileEntry& entry : dialog->fileList) entry.separatorCount = 0;
  LogPrint(dialog, "Connecting to server, please waiting...\r\n");
}

// Fetches, opens and parses the manifest, then starts the worker. The buttons are already
// disabled.
void FetchAndStart(CTarvelloDlg* dialog, const UpdateCommand& command, const CString& currentDirectory) {
  CString url = dialog->serverUrl + dialog->*command.configName;
  CString localPath = currentDirectory + u"\\" + kTemporaryManifestName;
  // Without the current directory there is no card to store the manifest on: the path
  // would name a file at the file system's root instead.
  // The copy is deleted when the run ends: it need not wait to be flushed to the card.
  if (currentDirectory.IsEmpty() || URLDownloadToScratchFile(url, localPath) != S_OK) {
    LogPrint(dialog, command.downloadFailedLine);
    (dialog->*command.report)(command.downloadFailedCode);
    return;
  }
  std::string cause;
  if (!dialog->configFile.Open(localPath, CStdioFile::modeRead | CStdioFile::typeText,
                               DiagnosticsWanted() ? &cause : nullptr)) {
    LogPrint(dialog, command.openFailedLine);
    if (DiagnosticsWanted()) ReportCardFailure(PathForCauses(localPath), "opening it", cause);
    (dialog->*command.report)(command.openFailedCode);
    return;
  }
  if (command.parse(dialog) != 0) {
    LogPrint(dialog, command.parseFailedLine);
    (dialog->*command.report)(command.parseFailedCode);
    return;
  }
  dialog->subFolder = command.downloadMode == 1 ? CString() : dialog->region;
  dialog->downloadMode = command.downloadMode;
  dialog->workerThread = AfxBeginThread(&DownloadAllFile, dialog, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
  if (dialog->workerThread == nullptr) {
    // Without a worker nothing would end the run: it ends here like a failed file.
    LogPrint(dialog, ">>Download thread start error!\r\n");
    (dialog->*command.report)(command.workerFailedCode);
    dialog->dataButton.EnableWindow(TRUE);
    dialog->firmwareButton.EnableWindow(TRUE);
  }
}

void DisableButtons(CTarvelloDlg* dialog) {
  dialog->dataButton.EnableWindow(FALSE);
  dialog->firmwareButton.EnableWindow(FALSE);
}

}  // namespace

void CTarvelloDlg::OnDataDownload() {
  CString currentDirectory = GetCurrentDirectoryString();
  BeginRun(this);
  DisableButtons(this);
  FetchAndStart(this, kDataUpdate, currentDirectory);
}

void CTarvelloDlg::OnFirmwareDownload() {
  CString currentDirectory = GetCurrentDirectoryString();
  BeginRun(this);
  if (ReadDeviceName(currentDirectory) == 0) {
    LogPrint(this, ">>SD card can't find the device name!\r\n");
    ReportFirmwareFailure(2001);
    return;
  }
  DisableButtons(this);
  FetchAndStart(this, kFirmwareUpdate, currentDirectory);
}
