// The end of a failed run: tidy the card and tell the user which step failed.
#include "app/tarvello_dlg.h"
#include "manifest/temporary_manifest.h"
#include "platform/files/file_system.h"
#include "platform/ui/message_box.h"

namespace {

void ReportFailure(CTarvelloDlg* dialog, const char16_t* failureText, int code) {
  dialog->configFile.Close();
  // The copy sits in the current directory, where the commands stored it; a missing copy
  // is no error.
  (void)DeleteFileW(kTemporaryManifestName);
  CString codeText;
  codeText.Format(u"<%d>", code);
  (void)AfxMessageBox(CString(failureText) + codeText, MB_OK);
}

}  // namespace

void CTarvelloDlg::ReportDataFailure(int code) { ReportFailure(this, u"數據下載失敗，請重試！", code); }

void CTarvelloDlg::ReportFirmwareFailure(int code) { ReportFailure(this, u"程序下載失敗，請重試！", code); }
