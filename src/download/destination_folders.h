// Where a downloaded file goes: the folders of a manifest entry are made below the current
// directory, and the file's path relative to it is built for the download.
//
// Paths here use '\' between their parts. On this platform the current directory reads
// with '/' ("/media/card"), so a path built from it mixes the two ("/media/card\a\b"); the
// file layer reads both as separators. The folder-tree walk splits only at '\': the
// current directory itself is the part before the first '\' and is never made, only
// tested.
//
// CTarvelloDlg::CreateFolderTree(path) is declared with the dialog; it is defined in
// destination_folders.cpp and works as follows. It reads no member.
//   - A path shorter than 2 characters: 0.
//   - One trailing '\' is dropped (only one).
//   - A path of 3 characters or fewer ("E:", "E:\", "ab") is a drive root: it is tested,
//     never made (1 when it is a folder, else 0).
//   - A path that is already a folder: 1.
//   - Otherwise its parent (the text before its last '\') is made first; a path with no
//     '\' (or only a leading one) has no parent and gives 0. When the parent fails, 0 and
//     nothing more is made.
//   - Then the folder itself is made: 1 on success, 0 when the system refuses it (a file
//     stands at that name, no permission, ...). Folders already made above it stay.
#pragma once

#include <vector>

#include "platform/core/cstring.h"

class CTarvelloDlg;

// 1 when `path` names a folder (a symbolic link to one included), else 0: missing, a
// file, unreachable or refused.
[[nodiscard]] int FolderExists(CString path);

// Builds dialog->filePath for row `index` of dialog->fileList: "\" then each folder part
// followed by "\", then the file's name ("\c.dat", "\a\b\c.dat"). When the entry has
// folders, they are made below the current directory first (CreateFolderTree); whether
// that worked is not checked here, since a missing folder makes the download itself fail.
// When the current directory cannot be read, no folder is made at all (the path would
// otherwise be taken from the file system's root).
//
// 0 on success. 1 when `index` is not a row of the table (below 0, or not below
// dialog->fileCount): ">>FileDirectoryGet,count error!" is logged and filePath is left
// as it was.
[[nodiscard]] int FileDirectoryGet(int index, CTarvelloDlg* dialog);

// The folders that a run itself made for its files. A run that fetches several files at
// once makes the folders of files after a failed one before that failure is known, which
// a run of one file after another never does: a run that does not succeed removes again
// those it made that are still empty, so that a failure leaves no empty folders behind.
// A folder that existed before the run, or that holds anything (a file put in place by
// the run), always stays.
class RunFolders {
 public:
  RunFolders() = default;
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;
  // Unless Keep() was called: removes the folders made, deepest first, each only while
  // it is empty.
  ~RunFolders();

  // FileDirectoryGet(index, dialog), noting the folders it made.
  [[nodiscard]] int Prepare(int index, CTarvelloDlg* dialog);
  // The run succeeded: every folder made stays.
  void Keep() { made_.clear(); }

 private:
  std::vector<CString> made_;  // in the order they were made: a folder before those in it
};
