// Windows side of the file layer, shared by the file calls, the line reader and the card
// writer: the system's file calls behind plain standard types, so that the files that
// implement our own contracts never see <windows.h> (native_file_win32.cpp alone includes it).
// Names cross as UTF-16, unchanged; handles cross as void*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvello_win32 {

// An owned kernel handle, closed on destruction. Empty is nullptr, never the system's
// invalid-handle value.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void* release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(void* handle = nullptr);

 private:
  void* handle_ = nullptr;
};

// How a call ended, from the system's error read right after the failing call.
enum class IoStatus { Ok, Exists, DiskFull, Failed };

// The system's words, in UTF-8, for the error of the last call on this thread that failed
// (its error number, then its message), for the cause of a failure told to a user.
[[nodiscard]] std::string LastErrorText();

// Whether links (symbolic links, junctions) are followed when the last part of a location
// is used.
enum class LinkPolicy { Follow, DoNotFollow };

// The current directory as the system reports it, whatever its length; false when the
// system cannot tell.
[[nodiscard]] bool CurrentDirectory(std::u16string* out);

// Notes that the application was given `current` (a CurrentDirectory result) as the name of
// the current directory: the first time it is given under a name, the folder found there
// becomes the folder the run started in, and every later resolution below the current
// directory under that name checks that it still finds that folder there (see Resolve).
void RememberCurrentDirectory(const std::u16string& current);

// The system's form of an application path: '/' read as '\', a run of separators as one
// '\' (except that a path starting with two or more keeps "\\", the start of a network or
// device path), a trailing one kept. False, leaving `native` untouched, for a path that
// holds NUL.
[[nodiscard]] bool NativePath(std::u16string_view path, std::u16string* native);

// One entry and the folder that holds it.
struct Location {
  std::u16string folder;  // "" (relative), "X:", or a path ending in '\'
  std::u16string name;    // never empty, never "." or ".."
  // DoNotFollow when the location lies below the current directory: a link found there
  // is the entry itself, never the way to somewhere else.
  LinkPolicy links = LinkPolicy::Follow;
  // The folders on the way below the current directory, each checked to be a folder and
  // no link, held open so that none can be renamed or removed (and so replaced by a link)
  // while the location is in use.
  std::vector<UniqueHandle> held;
  // Below the current directory (unless it is a drive's root): the current directory itself,
  // checked to be the folder the run started in and held the same way.
  UniqueHandle top;

  std::u16string path() const { return folder + name; }
};

enum class Resolution {
  Found,
  // The path is refused (NUL) or names no entry of a folder: empty, a root, the current
  // directory itself, or ending in "." or "..".
  Refused,
  // A folder on the way is missing, no folder, a link, or ".." below the current directory.
  Unreachable,
};

// Finds the folder that holds the last part of `path` (an application path) and names
// that part. A path below the current directory (a relative one, one from the current
// drive's root or the current drive, or an absolute one that starts with the current
// directory, letter case aside as the file system compares names) is walked one folder
// at a time beneath it, each folder checked by its handle: a link on the way, or a "..",
// makes it Unreachable, so nothing below the card can lead out of it. The system resolves
// such paths through the current directory's name, which stays what it was when the folder
// itself is renamed; so the folder found under that name must be the one the run started in
// (RememberCurrentDirectory), or the path is Unreachable: a card folder renamed or moved
// during a run (its own current-directory handle keeps Windows from doing so, but Wine lets
// a Linux program, and a Windows program rename a folder above it), with a link or another
// folder put at its old name, fails the rest of the run instead of sending it there. Other
// paths are left to the system's ordinary resolution. When the path is Unreachable and
// `cause` is given, it receives why, in words for a user ("a file named data is in the
// way", or the system's words for a folder that could not be opened).
[[nodiscard]] Resolution Resolve(std::u16string_view path, Location* location, std::string* cause = nullptr);

// Whether `native` (a NativePath result) names the current directory itself or a root,
// the entries that have no folder of their own to be looked up in.
[[nodiscard]] bool IsTopFolder(const std::u16string& native);

// What an entry is. A link met with LinkPolicy::DoNotFollow is reported as itself.
struct EntryInfo {
  bool directory = false;
  bool readOnly = false;
  bool link = false;
};

// Looks the entry at `path` up; false when nothing is there, it cannot be reached or it
// is no file or folder on a disk (a device such as NUL).
[[nodiscard]] bool QueryEntry(const std::u16string& path, LinkPolicy links, EntryInfo* info);

// Creates one folder; false when anything has that name or the parent is missing.
[[nodiscard]] bool MakeFolder(const std::u16string& path);

// Deletes the file at `path`; a link (to a file or a folder) is removed itself. False for
// a folder, a missing name, or a file whose read-only attribute is set.
[[nodiscard]] bool RemoveFile(const std::u16string& path);

// Removes the empty folder at `path`. False for a folder that holds anything, a link or
// junction (which is not removed), a file or a missing name.
[[nodiscard]] bool RemoveFolder(const std::u16string& path);

// Whether others may open, change or delete a file while it is held open.
enum class Sharing { WithEveryone, WithNoOne };

// Opens an existing regular file for reading, shared as `sharing` says: with WithNoOne
// no one else can open it, nor delete or rename it, until it is closed (and the open fails
// while someone else has it open). Fails at once for a folder, a device, or (with
// DoNotFollow) a link. On failure `cause`, when given, receives why, in words for a user.
[[nodiscard]] bool OpenRegularFile(const std::u16string& path, LinkPolicy links, Sharing sharing, UniqueHandle* file,
                                   std::string* cause = nullptr);

// Creates a new file for writing; Exists when the name is taken.
[[nodiscard]] IoStatus CreateNewFile(const std::u16string& path, UniqueHandle* file);

// Writes all `size` bytes at the file's position.
[[nodiscard]] IoStatus WriteAll(void* file, const char* data, std::size_t size);

// Flushes the file's data to the device.
[[nodiscard]] IoStatus FlushToDevice(void* file);

// Flushes a folder's own entries (the names it holds) to the device, through a handle with
// write access opened for the purpose; "" is the current directory. Some file systems
// cannot flush a folder: the call then fails and nothing changes.
[[nodiscard]] IoStatus FlushFolder(const std::u16string& path);

// Closes the file; its last buffered data may fail to reach the disk here.
[[nodiscard]] IoStatus CloseFile(UniqueHandle* file);

// Whether a replacement waits until the new name is on the device.
enum class RenameDurability { WriteThrough, Lazy };

// Renames `from` over `to`, which may exist: a file there whose read-only attribute is
// set is replaced too (the attribute is put back when the rename fails). A link at `to`
// is replaced, not followed.
[[nodiscard]] IoStatus ReplaceWith(const std::u16string& from, const std::u16string& to, RenameDurability durability);

// Deletes a file without reporting (best effort).
void DiscardFile(const std::u16string& path);

// The names in `folder` ("" for the current directory, else ending in '\' or "X:"), "."
// and ".." left out; false when it cannot be listed.
[[nodiscard]] bool ListFolder(const std::u16string& folder, std::vector<std::u16string>* names);

// The name of the entry at `path` as its folder holds it, which may differ from the last
// part of `path`: the system also finds an entry by its short 8.3 name ("LONG~0L0.DAT" for
// "longfilename.dat"), by its name with trailing dots and spaces dropped, and in any letter
// case. False when nothing is there.
[[nodiscard]] bool HeldName(const std::u16string& path, std::u16string* name);

// Whether two names are the same to the file system (letter case aside).
[[nodiscard]] bool SameName(std::u16string_view a, std::u16string_view b);

// Fills `buffer` from the system's random source; false when it cannot.
[[nodiscard]] bool RandomBytes(unsigned char* buffer, std::size_t size);

}  // namespace tarvello_win32
