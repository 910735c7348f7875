// The main dialog. Its members are the record of one update run: the fixed names and tags
// set when the dialog initialises, the file table the manifest parser fills, what a
// command hands to the download worker, the two text readers and the controls a run
// drives. Every run reuses the one record.
#pragma once

#include "app/resource_ids.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/files/stdio_file.h"
#include "platform/core/thread.h"

// One file of the manifest.
struct FileEntry {
  // The file's own name: the last part of the entry.
  CString name;
  // The number of ":" in the entry, which is the number of folders above the file: 0 to 9.
  int separatorCount = 0;
  // The entry's parts, outermost folder first; slot separatorCount holds the file name.
  // Unused when separatorCount is 0.
  CString parts[10];
};

constexpr int kFileListSize = 50;
constexpr int kMaxFileCount = 49;

class CTarvelloDlg : public CDialogEx {
 public:
  explicit CTarvelloDlg(CWnd* parent = nullptr);
  ~CTarvelloDlg() override;

  // Reads the device name from the identity file in `directory` and sets deviceName,
  // deviceBegin and deviceEnd. 1 on success; 0 leaves all three as they were.
  int ReadDeviceName(CString directory);

  // Makes the folder at `path` and every missing folder above it. 1 when the folder exists
  // at the end, else 0. Reads no member.
  int CreateFolderTree(CString path);

  // End a failed run: close the manifest reader, delete the temporary manifest and show
  // the failure box with `code`.
  void ReportDataFailure(int code);
  void ReportFirmwareFailure(int code);

  // The two update commands (buttons 1000 and 1002).
  void OnDataDownload();
  void OnFirmwareDownload();

  // The record, in its order.
  HICON icon = nullptr;
  CEdit logEdit;
  CButton dataButton;
  CWinThread* workerThread = nullptr;
  int downloadMode = 0;
  FileEntry fileList[kFileListSize];
  int fileCount = 0;
  CString subFolder;
  CString region;
  CString regionBegin;
  CString regionEnd;
  CString dataConfigName;
  CString firmwareConfigName;
  CString deviceName;
  CString deviceBegin;
  CString deviceEnd;
  CStdioFile configFile;
  CStdioFile deviceFile;
  CString serverUrl;
  CString filePath;
  CButton firmwareButton;
  CProgressCtrl progressBar;

  const MessageMap* GetMessageMap() const override;

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
  BOOL OnInitDialog() override;
  void OnPaint() override;
  HCURSOR OnQueryDragIcon();
};
