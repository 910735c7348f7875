/*
 * Makes the command-line argument at `index` the current directory, taking it from the wide
 * command line rather than from `argv`.
 */
#include "platform/startup_folder.h"

#include <windows.h>
#include <shellapi.h>

bool EnterFolderArgument(int argc, char** /*argv*/, int index) {
  if (index <= 0 || index >= argc) return false;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  // An empty argument, or an index past the wide list's end, fails.
  bool entered = index < count && arguments[index][0] != L'\0' && SetCurrentDirectoryW(arguments[index]) != 0;
  LocalFree(arguments);
  return entered;
}
