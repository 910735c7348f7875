// The file system as the application sees it. Paths may separate their parts with '\' or
// '/'; a run of separators counts as one (on Windows a path that starts with two keeps
// them: \\server\share is a network path, not \server on the current drive). Names reach
// the operating system as the text they are: as UTF-8 on Linux, as UTF-16 on Windows. A
// path that holds a NUL character is refused: the call fails, so that it can never name a
// different file than the one built.
//
// Names that come from the system (the current directory) are given to the application in
// a text form that names exactly the same file again. On Windows names are UTF-16 already
// and come as they are. On Linux they are bytes: valid UTF-8 comes as its characters, a
// '\' that is part of a name as U+DC5C (so that it is not taken for a separator), and each
// byte that is not part of valid UTF-8 as U+DC00 + the byte; no other lone surrogate has a
// native form there, so a path holding one is refused like one holding NUL.
//
// Below the current directory (a relative path, or one that starts with the current
// directory; on Windows letter case aside, also spelled without its drive letter, and a
// path on the current drive without a separator after it, "E:a") every folder is resolved
// beneath it. The current directory is the folder a run started in whatever happens to its
// name: on Linux a path that starts with any name GetCurrentDirectoryString gave for it is
// resolved from a descriptor of it, so a card folder renamed during a run, with a link or
// another folder put at its old name, still takes the run's files; on Windows the folder is
// held so that it cannot be renamed, and where it was anyway (Wine lets a Linux program do
// it), a path through its old name is refused rather than followed elsewhere. Beneath it a
// symbolic link on the way (on Windows also a junction) is not followed, and a ".." on the
// way fails the call, so that nothing named below the card can lead out of it. The current
// directory itself may be reached through links. On Windows the system's
// own rules for names hold besides: a name's trailing dots and spaces are dropped, and
// device names (NUL, CON, COM1, ...) name devices, which are no files.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct SECURITY_ATTRIBUTES {
  DWORD nLength = 0;
  void* lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};

// Copies the current directory with its terminator into `buffer` and returns its length
// without the terminator. When `bufferLength` is too small it writes nothing and returns
// the length needed, terminator included (so `buffer` may be null with a length of 0);
// 0 on failure. Lengths count UTF-16 units.
DWORD GetCurrentDirectoryW(DWORD bufferLength, char16_t* buffer);

// The current directory, whole whatever its length; empty on failure.
CString GetCurrentDirectoryString();

// FILE_ATTRIBUTE_DIRECTORY for a directory; for anything else FILE_ATTRIBUTE_NORMAL, or
// FILE_ATTRIBUTE_READONLY when its owner may not write it (on Windows: its read-only
// attribute is set). Below the current directory a symbolic link is reported as itself
// (never a directory). INVALID_FILE_ATTRIBUTES when nothing is there, it cannot be
// reached, the path is refused, or (on Windows) it names a device.
DWORD GetFileAttributesW(const char16_t* path);

// Creates one directory (on Linux the process's umask applies); its parent must exist.
// Nonzero on success; fails, changing nothing, when anything already has that name.
// `security` is ignored.
BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* security);

// Deletes a file (a link: the link itself); nonzero on success. Fails on a directory or a
// missing name; on Windows also on a file whose read-only attribute is set.
BOOL DeleteFileW(const char16_t* path);

// Removes one empty directory; nonzero on success. Fails, changing nothing, on a directory
// that holds anything, on a file, on a symbolic link (on Windows also a junction) and on a
// missing name.
BOOL RemoveDirectoryW(const char16_t* path);

// The operating system's name for an application path, as UTF-8. On Linux: '\' read as
// '/', a run of separators (of either kind) as one '/', a trailing one kept, a relative
// path left relative, with the native-name forms above turned back into their bytes. On
// Windows: '/' read as '\' and the runs as the file calls read them, in the UTF-8 of the
// UTF-16 name. False, leaving `native` untouched, for a path holding NUL or a lone
// surrogate that is no native-name form (on Windows: any lone surrogate, for which UTF-8
// has no form; the file calls pass one on to the system as it is).
[[nodiscard]] bool ToNativePath(const CString& path, std::string* native);

// `path` as the system names it (ToNativePath), for the causes of failures told to a user;
// where it has no native form, its text in UTF-8.
[[nodiscard]] std::string PathForCauses(const CString& path);
