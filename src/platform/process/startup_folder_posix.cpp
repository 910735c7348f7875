/*
 * Enters or reads a folder named by a command-line argument on POSIX, passing its bytes unchanged
 * to chdir.
 */
#include "platform/process/startup_folder.h"

#include <unistd.h>

bool EnterFolderArgument(int argc, char** argv, int index) {
  // Index 0 names the program itself, so it is never taken as a folder.
  if (index <= 0 || index >= argc || argv[index] == nullptr || argv[index][0] == '\0') return false;
  return chdir(argv[index]) == 0;
}

std::optional<std::string> FolderArgumentText(int argc, char** argv, int index) {
  if (index <= 0 || index >= argc || argv[index] == nullptr) return std::nullopt;
  return std::string(argv[index]);
}

bool EnterFolderPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  return chdir(path.c_str()) == 0;
}
