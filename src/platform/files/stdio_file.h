// CStdioFile: a text-file line reader. Every byte of the file is one character of the
// same code (ISO 8859-1). A line ends at LF; a CR right before the LF belongs to the line
// end, a CR anywhere else is part of the line. Lines may be of any length. One reader is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

class CStdioFile {
 public:
  enum OpenFlags : UINT { modeRead = 0x0000, typeText = 0x4000 };

  CStdioFile() = default;
  CStdioFile(const CStdioFile&) = delete;
  CStdioFile& operator=(const CStdioFile&) = delete;
  ~CStdioFile() { Close(); }

  // Opens the file at `path` for reading. Nonzero on success; fails for a missing or
  // unreadable file and for a directory. An open reader is closed first, so after a
  // failure the reader is closed. `flags` (modeRead | typeText) is not otherwise used.
  // Only a regular file is opened: a folder, a FIFO or a device in its place (on Windows a
  // device name such as NUL, CON or COM1) fails at once, without waiting on it. Below the
  // current directory a symbolic link (on Windows also a junction) is not followed. On
  // Windows the file is not shared with other openers: while the reader holds it no one
  // else can open, change, rename or delete it, and a file that someone else holds open
  // fails to open. When the open fails and `cause` is given, it receives why, for a user who
  // asked for causes: the system's words for its error, or what stands in the file's place
  // or on its way ("a folder of that name is in the way").
  BOOL Open(const char16_t* path, UINT flags, std::string* cause = nullptr);

  // Reads the next line into `line` without its line end. TRUE for every line, an empty
  // one included, and for a last line that has no LF. Returns FALSE, with `line` empty, at
  // the end of the file, when the reader is not open, or on a read error.
  BOOL ReadString(CString& line);

  // As above, for a line that is of no use beyond `maxLength` characters: a longer line
  // gives only its first maxLength + 1 characters, so the caller sees that it is too long,
  // and the rest of it is not read. Memory stays bounded whatever the file holds.
  BOOL ReadString(CString& line, std::size_t maxLength);

  // How far ReadLinePiece got in the line it read from.
  enum class LinePiece {
    None,  // nothing was read: the end of the file before a new line, no reader, a read error
    More,  // the piece is full and the line goes on: the next call reads on in it
    Last,  // the piece ends its line (its line end is read too; the piece may be empty)
  };

  // Reads on in the current line, for a caller that must see every character of a line of
  // any length with bounded memory: at most `maxLength` characters (at least 1) into
  // `piece`, lines split as ReadString splits them (a CR right before the LF is no
  // character). After More the next call goes on with the same line and never returns
  // None for its end; after Last it starts the next line. On None `piece` is empty; a read
  // error in the middle of a line gives None, and the caller should not trust the pieces
  // of that line it already has.
  LinePiece ReadLinePiece(CString& piece, std::size_t maxLength);

  // Closes the reader; closing a reader that is not open does nothing.
  void Close();

  bool IsOpen() const { return file_ != nullptr; }

 private:
  static constexpr std::size_t kWholeLine = static_cast<std::size_t>(-1);

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
};
