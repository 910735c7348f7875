// What the line reader does the same on every system: the splitting of a stream into
// lines. Opening the file is the system's (stdio_file_posix.cpp, stdio_file_win32.cpp).
#include "platform/files/stdio_file.h"

#include <algorithm>
#include <string>

namespace {

// The next byte of `file`, or EOF.
int ReadByte(std::FILE* file) {
#ifdef _WIN32
  return std::getc(file);
#else
  // The reader belongs to one thread at a time, so the unlocked form is safe and keeps
  // long lines cheap.
  return getc_unlocked(file);
#endif
}

}  // namespace

BOOL CStdioFile::ReadString(CString& line) { return ReadString(line, kWholeLine); }

BOOL CStdioFile::ReadString(CString& line, std::size_t maxLength) {
  line.Empty();
  if (!file_) return FALSE;
  std::FILE* file = file_.get();
  // One character more than asked for tells the caller that the line is too long; the
  // rest of it is left unread.
  const std::size_t keep = maxLength >= kWholeLine - 1 ? kWholeLine : maxLength + 1;
  std::string bytes;
  bool sawLineEnd = false;
  int ch;
  while ((ch = ReadByte(file)) != EOF) {
    if (ch == '\n') {
      sawLineEnd = true;
      break;
    }
    bytes.push_back(static_cast<char>(ch));
    if (bytes.size() < keep) continue;
    // A CR that ends the kept characters may still be the start of the line end.
    if (bytes.back() == '\r') {
      const int next = ReadByte(file);
      if (next == '\n') {
        sawLineEnd = true;
      } else if (next != EOF) {
        (void)std::ungetc(next, file);
      }
    }
    if (!sawLineEnd) {
      line = FromLatin1(bytes);
      return TRUE;
    }
    break;
  }
  if (!sawLineEnd) {
    // A half-read line is not trusted after a read error.
    if (std::ferror(file) != 0 || bytes.empty()) return FALSE;
  } else if (!bytes.empty() && bytes.back() == '\r') {
    bytes.pop_back();
  }
  line = FromLatin1(bytes);
  return TRUE;
}

CStdioFile::LinePiece CStdioFile::ReadLinePiece(CString& piece, std::size_t maxLength) {
  piece.Empty();
  if (!file_ || maxLength == 0) return LinePiece::None;
  std::FILE* file = file_.get();
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(maxLength, 64 * 1024));
  for (;;) {
    if (bytes.size() == maxLength) {
      // Full: the next byte, left unread, tells whether the line goes on.
      const int next = ReadByte(file);
      if (next == EOF && std::ferror(file) != 0) return LinePiece::None;
      piece = FromLatin1(bytes);
      if (next == EOF || next == '\n') return LinePiece::Last;
      (void)std::ungetc(next, file);
      return LinePiece::More;
    }
    const int ch = ReadByte(file);
    if (ch == EOF) {
      // After More at least one byte of the line is still there, so an end of the file
      // met first is one before a new line.
      if (std::ferror(file) != 0 || bytes.empty()) return LinePiece::None;
      break;
    }
    if (ch == '\n') break;
    if (ch == '\r') {
      // The CR belongs to the line end only right before the LF.
      const int next = ReadByte(file);
      if (next == '\n') break;
      if (next == EOF && std::ferror(file) != 0) return LinePiece::None;
      if (next != EOF) (void)std::ungetc(next, file);
    }
    bytes.push_back(static_cast<char>(ch));
  }
  piece = FromLatin1(bytes);
  return LinePiece::Last;
}

void CStdioFile::Close() { file_.reset(); }
