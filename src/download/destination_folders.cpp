#include "download/destination_folders.h"

#include <algorithm>
#include <iterator>
#include <vector>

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

namespace {

bool IsRow(int index, const CTarvelloDlg& dialog) {
  // The table's own size bounds the row too, so a count that went wrong cannot read past it.
  return index >= 0 && index < dialog.fileCount && index < kFileListSize;
}

// "\" then each folder part of `entry` followed by "\": "\", "\a\b\".
CString FolderPart(const FileEntry& entry) {
  CString path = u"\\";
  // The parser keeps separatorCount within the parts; bounded again so no slot past the
  // array is ever read.
  const int folders = std::min(entry.separatorCount, static_cast<int>(std::size(entry.parts)));
  for (int slot = 0; slot < folders; ++slot) {
    path += entry.parts[slot];
    path += u'\\';
  }
  return path;
}

// The folders that CreateFolderTree is asked to make for `entry` below `current`,
// outermost first: each text up to a '\' past the current directory ("<current>\a",
// "<current>\a\b"), a run of separators counted once.
std::vector<CString> FoldersOf(const FileEntry& entry, const CString& current) {
  std::vector<CString> folders;
  if (entry.separatorCount == 0 || current.IsEmpty()) return folders;
  const CString path = current + FolderPart(entry);
  for (int i = current.GetLength() + 1; i < path.GetLength(); ++i) {
    if (path[i] == u'\\' && path[i - 1] != u'\\') folders.push_back(path.Left(i));
  }
  return folders;
}

}  // namespace

int FileDirectoryGet(int index, CTarvelloDlg* dialog) {
  if (!IsRow(index, *dialog)) {
    LogPrint(dialog, ">>FileDirectoryGet,count error!\r\n");
    return 1;
  }

  const FileEntry& entry = dialog->fileList[index];
  CString path = FolderPart(entry);

  if (entry.separatorCount != 0) {
    const CString current = GetCurrentDirectoryString();
    // Without the current directory the path would start at the file system's root.
    if (!current.IsEmpty()) (void)dialog->CreateFolderTree(current + path);
  }

  path += entry.name;
  dialog->filePath = path;
  return 0;
}

int RunFolders::Prepare(int index, CTarvelloDlg* dialog) {
  std::vector<CString> missing;
  if (IsRow(index, *dialog)) {
    for (const CString& folder : FoldersOf(dialog->fileList[index], GetCurrentDirectoryString()))
      if (FolderExists(folder) == 0) missing.push_back(folder);
  }
  const int result = FileDirectoryGet(index, dialog);
  // Those missing before that are there now were made for this file.
  for (const CString& folder : missing)
    if (FolderExists(folder) != 0) made_.push_back(folder);
  return result;
}

RunFolders::~RunFolders() {
  // The system refuses a folder that holds anything, so the folders of files in place stay.
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) (void)RemoveDirectoryW(*folder);
}
