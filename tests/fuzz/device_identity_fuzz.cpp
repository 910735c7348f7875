// Fuzz target: the device identity reader (CTarvelloDlg::ReadDeviceName). The input is the
// whole identity file, written into a private folder made once per process; the folder is
// named plain, with a trailing '\' or with a trailing '/', chosen by the input's size, since
// each must name the same file.
//
// Checked beyond what the sanitizers catch: the first line (up to LF, a CR right before
// the LF dropped, bytes read as ISO 8859-1) is accepted exactly when it holds 1 to 20
// characters; then the name is that line verbatim and the tags are "<name>" and "</name>";
// otherwise the name and both tags are as they were. The identity file is closed afterwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/tarvello_dlg.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kMaxNameLength = 20;

const ScopedTempDir& Folder() {
  static const ScopedTempDir folder;  // removed when the process ends normally
  FUZZ_CHECK(folder.ok());
  return folder;
}

// The first line as the file reader gives it.
std::string_view FirstLine(std::string_view bytes) {
  const size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return bytes;
  std::string_view line = bytes.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  (void)FuzzDialog();
  (void)Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CTarvelloDlg& dialog = FuzzDialog();
  const ScopedTempDir& folder = Folder();
  const std::string_view bytes = AsText(data, size);
  FUZZ_CHECK(WriteFileBytes(folder.Join("R7305K"), bytes));

  static const char16_t* const kSpellings[] = {u"", u"\\", u"/"};
  const CString directory = FromUtf8(folder.path()) + kSpellings[size % 3];

  const std::u16string oldName = u"OLD-NAME", oldBegin = u"<OLD-NAME>", oldEnd = u"</OLD-NAME>";
  dialog.deviceName = CString(oldName);
  dialog.deviceBegin = CString(oldBegin);
  dialog.deviceEnd = CString(oldEnd);
  dialog.logEdit.SetWindowText(u"");

  const int result = dialog.ReadDeviceName(directory);
  FUZZ_CHECK(!dialog.deviceFile.IsOpen());
  FinishRun();

  const std::u16string line = FromLatin1(FirstLine(bytes)).str();
  if (!line.empty() && line.size() <= kMaxNameLength) {
    FUZZ_CHECK(result == 1);
    FUZZ_CHECK(dialog.deviceName.str() == line);
    FUZZ_CHECK(dialog.deviceBegin.str() == u"<" + line + u">");
    FUZZ_CHECK(dialog.deviceEnd.str() == u"</" + line + u">");
  } else {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(dialog.deviceName.str() == oldName);
    FUZZ_CHECK(dialog.deviceBegin.str() == oldBegin);
    FUZZ_CHECK(dialog.deviceEnd.str() == oldEnd);
  }
  return 0;
}
