// Placeholder until the Windows line reader lands: nothing opens.
#include "platform/stdio_file.h"

BOOL CStdioFile::Open(const char16_t*, UINT) { return FALSE; }
BOOL CStdioFile::ReadString(CString& line) { return ReadString(line, kWholeLine); }
BOOL CStdioFile::ReadString(CString& line, std::size_t) {
  line = CString();
  return FALSE;
}
void CStdioFile::Close() { file_.reset(); }
