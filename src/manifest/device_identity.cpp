// The device identity: the memory card names the device it belongs to in a one-line file at
// its top. The name selects the device's section of the firmware manifest.
#include <string>

#include "app/tarvello_dlg.h"
#include "log/log_print.h"
#include "platform/core/diagnostics.h"
#include "platform/files/file_system.h"

namespace {

// The identity file, at the top of the card.
constexpr const char16_t* kIdentityFileName = u"R7305K";

// Longer first lines are not a device name: the file is not an identity file.
constexpr int kMaxDeviceNameLength = 20;

}  // namespace

int CTarvelloDlg::ReadDeviceName(CString directory) {
  // Without the card's folder the path would name a file at the file system's root: no
  // card, so no identity file.
  if (directory.IsEmpty()) {
    LogPrint(this, "can't open\n");
    ReportCardFailure(ToUtf8(kIdentityFileName), "opening it", "the card's folder, the current directory, is unknown");
    return 0;
  }
  // The directory is used as given: a separator it already ends with doubles up, which the
  // file layer reads as one.
  const CString path = directory + u"\\" + kIdentityFileName;
  std::string cause;
  if (!deviceFile.Open(path, CStdioFile::modeRead | CStdioFile::typeText, DiagnosticsWanted() ? &cause : nullptr)) {
    LogPrint(this, "can't open\n");
    if (DiagnosticsWanted()) ReportCardFailure(PathForCauses(path), "opening it", cause);
    return 0;
  }
  // ReadString leaves the line empty when it fails, so an empty file reads as an empty line.
  // Nothing past the longest name can make the line valid, so no more of it is read.
  CString line;
  deviceFile.ReadString(line, kMaxDeviceNameLength);
  deviceFile.Close();

  if (line.IsEmpty() || line.GetLength() > kMaxDeviceNameLength) {
    LogPrint(this, "empty\n");
    if (DiagnosticsWanted()) {
      ReportCardFileProblem(PathForCauses(path),
                            line.IsEmpty() ? std::string("its first line names no device (empty)")
                                           : "its first line is longer than " +
                                                 std::to_string(kMaxDeviceNameLength) + " characters");
    }
    return 0;
  }
  // Kept verbatim: the section tags must match the manifest's text exactly.
  deviceName = line;
  deviceBegin = u"<" + line + u">";
  deviceEnd = u"</" + line + u">";
  return 1;
}
