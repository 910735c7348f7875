// The folder a program is asked to run in: a program started from a desktop menu or by a
// file manager runs wherever that launcher was, so the folder to work on can be given as an
// argument instead, as if the program had been started there.
#pragma once

#include <optional>
#include <string>

// Makes the folder named by argv[index] the current directory. On POSIX the argument's
// bytes name the folder as given; on Windows the argument is read from the wide command
// line, so that a name outside the ANSI code page works too. False, changing nothing, when
// it names nothing that can be entered as a folder (a missing folder, a file, an empty name,
// on Windows a device such as NUL, which the system lets a program enter but which is no
// folder on a disk).
[[nodiscard]] bool EnterFolderArgument(int argc, char** argv, int index);

// The text of argv[index] in UTF-8, as the user gave it: on POSIX its bytes; on Windows the
// argument of the wide command line, so that a name outside the ANSI code page reads
// whole. Nothing when there is no such argument, or when (on Windows) it holds a lone
// surrogate, which no UTF-8 text can carry.
[[nodiscard]] std::optional<std::string> FolderArgumentText(int argc, char** argv, int index);

// Makes the folder at `path` (UTF-8) the current directory, with the refusals of
// EnterFolderArgument; a path holding a NUL, or (on Windows) one that is not UTF-8, is
// refused as well, so that it can never name another folder than the one meant.
[[nodiscard]] bool EnterFolderPath(const std::string& path);
