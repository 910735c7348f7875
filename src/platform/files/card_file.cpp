// What the card writer does the same on every system: the checks that a path names a
// file to write. The temporary, the writes and the rename are each system's own
// (card_file_posix.cpp, card_file_win32.cpp).
#include "platform/files/card_file.h"

HRESULT CardFile::Create(const CString& localPath) {
  if (native_ != nullptr) return E_FAIL;
  const int length = localPath.GetLength();
  if (length == 0) return E_INVALIDARG;
  // A folder's path names no file to write.
  if (localPath[length - 1] == u'\\' || localPath[length - 1] == u'/') return STG_E_WRITEFAULT;
  return CreateTemporary(localPath);
}
