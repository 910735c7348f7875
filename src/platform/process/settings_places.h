// The folders where a program looks for its settings file. (Plain standard types only: the
// Windows side includes the system's headers, which clash with ours.)
#pragma once

#include <string>

// The folder that holds the running program's file, as the system names it, in UTF-16 and
// without a trailing separator, so that "\" + a name always follows: "/usr/bin", and "E:"
// for a program at the root of drive E:. Empty when the system does not tell.
std::u16string ProgramFolder();

// The user's own configuration folder: on Linux $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config when HOME is an absolute path. Empty when there is none, and
// always on Windows, where a portable program keeps its settings beside itself.
std::u16string UserConfigurationFolder();

// The system's own separator of folder names, for paths shown to the user: '/' on Linux,
// '\' on Windows. (Every file call accepts both.)
extern const char16_t kPathSeparator;
