#include "download/destination_folders.h"

#include <algorithm>
#include <iterator>

#include "app/tarvello_dlg.h"
#include "log/log_print.h"
#include "platform/files/file_system.h"

int FolderExists(CString path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

int CTarvelloDlg::CreateFolderTree(CString path) {
  if (path.GetLength() < 2) return 0;
  if (path[path.GetLength() - 1] == u'\\') path = path.Left(path.GetLength() - 1);
  // A drive root such as "E:" cannot be made, only found.
  if (path.GetLength() <= 3) return FolderExists(path);
  if (FolderExists(path) != 0) return 1;

  // Each level removes at least the last part, so the recursion ends within the path's
  // length.
  const int lastSeparator = path.ReverseFind(u'\\');
  const CString parent = lastSeparator < 0 ? CString() : path.Left(lastSeparator);
  if (parent.IsEmpty()) return 0;
  if (CreateFolderTree(parent) == 0) return 0;

  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = FALSE;
  return CreateDirectoryW(path, &security) != 0 ? 1 : 0;
}

int FileDirectoryGet(int index, CTarvelloDlg* dialog) {
  CString path = u"\\";
  // The table's own size bounds the row too, so a count that went wrong cannot read past it.
  if (index < 0 || index >= dialog->fileCount || index >= kFileListSize) {
    LogPrint(dialog, ">>FileDirectoryGet,count error!\r\n");
    return 1;
  }

  const FileEntry& entry = dialog->fileList[index];
  // The parser keeps separatorCount within the parts; bounded again so no slot past the
  // array is ever read.
  const int folders = std::min(entry.separatorCount, static_cast<int>(std::size(entry.parts)));
  for (int slot = 0; slot < folders; ++slot) {
    path += entry.parts[slot];
    path += u'\\';
  }

  if (entry.separatorCount != 0) {
    const CString current = GetCurrentDirectoryString();
    // Without the current directory the path would start at the file system's root.
    if (!current.IsEmpty()) (void)dialog->CreateFolderTree(current + path);
  }

  path += entry.name;
  dialog->filePath = path;
  return 0;
}
