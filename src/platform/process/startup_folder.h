// The folder a program is asked to run in: a program started from a desktop menu or by a
// file manager runs wherever that launcher was, so the folder to work on can be given as an
// argument instead, as if the program had been started there.
#pragma once

// Makes the folder named by argv[index] the current directory. On POSIX the argument's
// bytes name the folder as given; on Windows the argument is read from the wide command
// line, so that a name outside the ANSI code page works too. False, changing nothing, when
// it names nothing that can be entered as a folder (a missing folder, a file, an empty name,
// on Windows a device such as NUL, which the system lets a program enter but which is no
// folder on a disk).
[[nodiscard]] bool EnterFolderArgument(int argc, char** argv, int index);
