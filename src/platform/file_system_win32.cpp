// Placeholder until the Windows file calls land: every call fails.
#include "platform/file_system.h"

DWORD GetCurrentDirectoryW(DWORD, char16_t*) { return 0; }
CString GetCurrentDirectoryString() { return CString(); }
DWORD GetFileAttributesW(const char16_t*) { return INVALID_FILE_ATTRIBUTES; }
BOOL CreateDirectoryW(const char16_t*, SECURITY_ATTRIBUTES*) { return FALSE; }
BOOL DeleteFileW(const char16_t*) { return FALSE; }
bool ToNativePath(const CString&, std::string*) { return false; }
