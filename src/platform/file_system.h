// The file system as the application sees it. Paths may separate their parts with '\' or
// '/'; a run of separators counts as one. Names reach the operating system as UTF-8. A
// path that holds a NUL character is refused: the call fails, so that it can never name a
// different file than the one built.
//
// Names that come from the system (the current directory) are given to the application in
// a text form that maps back to exactly the same bytes: valid UTF-8 as its characters, a
// '\' that is part of a name as U+DC5C (so that it is not taken for a separator), and each
// byte that is not part of valid UTF-8 as U+DC00 + the byte. No other lone surrogate has a
// native form: a path holding one is refused like one holding NUL.
//
// Below the current directory (a relative path, or one that starts with the current
// directory) every folder is resolved beneath it: a symbolic link on the way is not
// followed, and a ".." on the way fails the call, so that nothing named below the card can
// lead out of it. The current directory itself may be reached through links.
#pragma once

#include <string>

#include "platform/cstring.h"
#include "platform/win_types.h"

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
// FILE_ATTRIBUTE_READONLY when its owner may not write it. Below the current directory a
// symbolic link is reported as itself (never a directory). INVALID_FILE_ATTRIBUTES when
// nothing is there, it cannot be reached, or the path is refused.
DWORD GetFileAttributesW(const char16_t* path);

// Creates one directory (the process's umask applies); its parent must exist. Nonzero on
// success; fails, changing nothing, when anything already has that name. `security` is
// ignored.
BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* security);

// Deletes a file; nonzero on success. Fails on a directory or a missing name.
BOOL DeleteFileW(const char16_t* path);

// The operating system's name for an application path: '\' read as '/', a run of
// separators (of either kind) as one '/', a trailing one kept, a relative path left
// relative; UTF-8, with the native-name forms above turned back into their bytes. False,
// leaving `native` untouched, for a path holding NUL or another lone surrogate.
[[nodiscard]] bool ToNativePath(const CString& path, std::string* native);
