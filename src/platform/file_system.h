// The file system as the application sees it. Paths may separate their parts with '\' or
// '/'; a run of separators counts as one. Names reach the operating system as UTF-8. A
// path that holds a NUL character is refused: the call fails, so that it can never name a
// different file than the one built.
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
// FILE_ATTRIBUTE_READONLY when its owner may not write it. INVALID_FILE_ATTRIBUTES when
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
// relative; UTF-8. False, leaving `native` untouched, for a path holding NUL.
[[nodiscard]] bool ToNativePath(const CString& path, std::string* native);
