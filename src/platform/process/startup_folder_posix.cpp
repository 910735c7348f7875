#include "platform/process/startup_folder.h"

#include <unistd.h>

bool EnterFolderArgument(int argc, char** argv, int index) {
  if (index <= 0 || index >= argc || argv[index] == nullptr || argv[index][0] == '\0') return false;
  return chdir(argv[index]) == 0;
}
