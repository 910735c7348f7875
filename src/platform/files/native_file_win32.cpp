// The Windows file calls behind native_file_win32.h. Every call is the wide (W) form: the ANSI
// forms would pass names through the process's code page and garble them.
#include "platform/files/native_file_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/core/diagnostics.h"

namespace tarvello_win32 {

namespace {

constexpr bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A name in UTF-8, for the causes told to a user.
std::string Utf8Of(std::u16string_view text) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int bytes = length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

IoStatus StatusOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return IoStatus::Ok;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return IoStatus::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return IoStatus::DiskFull;
    default:
      return IoStatus::Failed;
  }
}

// A handle from CreateFileW, or empty.
UniqueHandle Adopt(HANDLE handle) { return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// A path taken apart: how it starts, and the names between its separators.
enum class Form {
  Relative,       // "a\b": from the current directory
  DriveRelative,  // "X:a": from the current directory of drive X
  Rooted,         // "\a": from the root of the current directory's drive
  Absolute,       // "X:\a", or "\\server\share\a" and the other "\\" forms
};

struct ParsedPath {
  Form form = Form::Relative;
  std::u16string_view root;  // "X:" or "\\server\share"; empty for the other forms
  std::u16string_view head;  // what comes before the first part: "", "X:", "\", "X:\", root + "\"
  std::vector<std::u16string_view> parts;
};

bool IsDriveLetter(char16_t ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); }

// `native` is a NativePath result; the views point into it.
ParsedPath Parse(std::u16string_view native) {
  ParsedPath parsed;
  std::size_t start = 0;
  if (native.size() >= 2 && IsDriveLetter(native[0]) && native[1] == u':') {
    parsed.root = native.substr(0, 2);
    const bool absolute = native.size() > 2 && native[2] == u'\\';
    parsed.form = absolute ? Form::Absolute : Form::DriveRelative;
    start = absolute ? 3 : 2;
  } else if (native.substr(0, 2) == u"\\\\") {
    // The server and the share (or "?" or "." and the device) make the root.
    std::size_t end = native.find(u'\\', 2);
    if (end != std::u16string_view::npos) end = native.find(u'\\', end + 1);
    if (end == std::u16string_view::npos) end = native.size();
    parsed.form = Form::Absolute;
    parsed.root = native.substr(0, end);
    start = end < native.size() ? end + 1 : end;
  } else if (!native.empty() && native[0] == u'\\') {
    parsed.form = Form::Rooted;
    start = 1;
  }
  parsed.head = native.substr(0, start);
  while (start < native.size()) {
    std::size_t end = native.find(u'\\', start);
    if (end == std::u16string_view::npos) end = native.size();
    if (end > start) parsed.parts.push_back(native.substr(start, end - start));
    start = end + 1;
  }
  return parsed;
}

bool StartsWithParts(const std::vector<std::u16string_view>& parts, const std::vector<std::u16string_view>& prefix) {
  if (parts.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!SameName(parts[i], prefix[i])) return false;
  return true;
}

// How many of `path`'s parts spell the current directory, when the path lies below it
// (or is it); false when it does not, or the current directory is not known.
bool PartsOfCurrentDirectory(const ParsedPath& path, const std::u16string& currentNative, std::size_t* count) {
  *count = 0;
  if (path.form == Form::Relative) return true;
  const ParsedPath current = Parse(currentNative);
  if (current.form != Form::Absolute) return false;
  switch (path.form) {
    case Form::Relative:
      return true;
    case Form::DriveRelative:
      // The current drive's own current directory is the process's.
      return current.root.size() == 2 && SameName(path.root, current.root);
    case Form::Rooted:
      *count = current.parts.size();
      return StartsWithParts(path.parts, current.parts);
    case Form::Absolute:
      *count = current.parts.size();
      return SameName(path.root, current.root) && StartsWithParts(path.parts, current.parts);
  }
  return false;
}

std::u16string CurrentNative() {
  std::u16string current;
  std::u16string native;
  if (!CurrentDirectory(&current) || !NativePath(current, &native)) return {};
  return native;
}

// Opens the folder at `path`, whose last part is `name`, as itself (a link is not followed)
// and holds it: without FILE_SHARE_DELETE nobody can rename or remove it while the handle
// is open. Empty when it is missing, no folder on a disk, or a link; then `why`, when
// given, receives the cause in words for a user.
UniqueHandle HoldFolder(const std::u16string& path, std::u16string_view name, std::string* why = nullptr) {
  UniqueHandle folder = Adopt(CreateFileW(Wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) {
    if (why != nullptr) *why = LastErrorText();
    return {};
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileType(folder.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
    if (why != nullptr) *why = "no folder on a disk is named " + Utf8Of(name);
    return {};
  }
  const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  if (link) {
    if (why != nullptr) *why = "a link named " + Utf8Of(name) + " is in the way";
    return {};
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (why != nullptr) *why = FileInTheWay(Utf8Of(name));
    return {};
  }
  return folder;
}

// A file or folder as the system knows it, whatever its name.
struct Identity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityOf(HANDLE handle, Identity* id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *id = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// Opens the folder at `path`, links followed (the current directory may be reached through
// them), and holds it as HoldFolder does. Empty when it is missing or no folder on a disk.
UniqueHandle HoldFolderFollowingLinks(const std::u16string& path) {
  UniqueHandle folder = Adopt(CreateFileW(Wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder || GetFileType(folder.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return {};
  return folder;
}

// The folder a run started in: the current directory under the name the application was
// first given for it, and which folder was found there then. No handle is kept: the system
// holds its current directory open itself, without sharing its deletion, so that folder can
// be neither removed nor renamed by Windows programs, and its identity cannot pass to
// another folder, while it is the current directory. A handle of ours would also outlive the
// current directory and keep the folder from being removed after the process left it.
class StartFolder {
 public:
  void Remember(const std::u16string& currentNative) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the same name, a folder found there later is not the run's: the name is only
    // taken again when the current directory has another name.
    if (known_ && name_ == currentNative) return;
    UniqueHandle folder = HoldFolderFollowingLinks(currentNative);
    Identity id;
    known_ = folder && IdentityOf(folder.get(), &id);
    name_ = currentNative;
    id_ = id;
  }

  // Whether `folder`, opened under the current directory's name `currentNative`, is the
  // folder the run started in; true when none was noted under that name.
  bool Holds(const std::u16string& currentNative, HANDLE folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known_ || name_ != currentNative) return true;
    Identity id;
    return IdentityOf(folder, &id) && id == id_;
  }

 private:
  std::mutex mutex_;
  bool known_ = false;   // guarded by mutex_
  std::u16string name_;  // guarded by mutex_
  Identity id_;          // guarded by mutex_
};

StartFolder& RunStartFolder() {
  static StartFolder start;
  return start;
}

// What the open `handle` is; false when it is no file or folder on a disk.
bool InfoOf(HANDLE handle, EntryInfo* info) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag)))
    return false;
  info->directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->readOnly = (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Only the reparse points that stand for another name are links; others (a cloud
  // placeholder, a deduplicated file) are the file itself.
  info->link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  return true;
}

// A handle from FindFirstFileExW, closed by FindClose.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) (void)FindClose(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueHandle::reset(void* handle) {
  if (handle_ != nullptr) (void)CloseHandle(handle_);
  handle_ = handle;
}

bool CurrentDirectory(std::u16string* out) {
  std::wstring buffer(MAX_PATH, L'\0');
  // The directory may change between the calls; a few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return false;
    if (length < buffer.size()) {
      out->assign(buffer.begin(), buffer.begin() + length);
      return true;
    }
    buffer.resize(length);
  }
  return false;
}

void RememberCurrentDirectory(const std::u16string& current) {
  std::u16string native;
  if (NativePath(current, &native)) RunStartFolder().Remember(native);
}

bool NativePath(std::u16string_view path, std::u16string* native) {
  std::u16string out;
  out.reserve(path.size());
  std::size_t lead = 0;
  while (lead < path.size() && IsSeparator(path[lead])) ++lead;
  // "\\server\share" and "\\?\" name other places than "\server" does: their start stays.
  out.assign(lead >= 2 ? u"\\\\" : lead == 1 ? u"\\" : u"");
  for (std::size_t i = lead; i < path.size(); ++i) {
    const char16_t ch = path[i];
    if (ch == u'\0') return false;
    if (!IsSeparator(ch)) {
      out.push_back(ch);
    } else if (out.back() != u'\\') {
      out.push_back(u'\\');
    }
  }
  *native = std::move(out);
  return true;
}

Resolution Resolve(std::u16string_view path, Location* location, std::string* cause) {
  std::u16string native;
  if (!NativePath(path, &native)) return Resolution::Refused;
  const ParsedPath parsed = Parse(native);
  if (parsed.parts.empty()) return Resolution::Refused;
  const std::u16string_view last = parsed.parts.back();
  if (last == u"." || last == u"..") return Resolution::Refused;

  std::size_t current = 0;
  const std::u16string currentNative = CurrentNative();
  const bool below = PartsOfCurrentDirectory(parsed, currentNative, &current);
  // The current directory itself names no entry of a folder.
  if (below && current >= parsed.parts.size()) return Resolution::Refused;

  // The system finds the current directory by its name: it must still be the folder the
  // run started in. A drive's root can be neither renamed nor replaced by a link.
  UniqueHandle top;
  if (below && !Parse(currentNative).parts.empty()) {
    top = HoldFolderFollowingLinks(currentNative);
    if (!top || !RunStartFolder().Holds(currentNative, top.get())) {
      if (cause != nullptr) *cause = "the card's folder is not the folder the run started in";
      return Resolution::Unreachable;
    }
  }

  std::u16string folder(parsed.head);
  std::vector<UniqueHandle> held;
  for (std::size_t i = 0; i + 1 < parsed.parts.size(); ++i) {
    const std::u16string_view part = parsed.parts[i];
    folder.append(part);
    // The current directory may be reached through links; below it nothing may lead away.
    // A check by path and a use by path would leave the folder open to a swap in between;
    // held open, each checked folder stays what it was. What remains: an empty folder
    // (the last one, where nothing is below it yet) can be made a junction in place, and
    // Wine does not enforce the sharing that holds a folder, so there the check alone holds.
    if (below && i >= current && part != u".") {
      if (part == u"..") {
        if (cause != nullptr) *cause = "a \"..\" on the way would lead out of the card";
        return Resolution::Unreachable;
      }
      UniqueHandle handle = HoldFolder(folder, part, cause);
      if (!handle) return Resolution::Unreachable;
      held.push_back(std::move(handle));
    }
    folder.push_back(u'\\');
  }
  location->folder = std::move(folder);
  location->name = std::u16string(last);
  location->links = below ? LinkPolicy::DoNotFollow : LinkPolicy::Follow;
  location->held = std::move(held);
  location->top = std::move(top);
  return Resolution::Found;
}

bool IsTopFolder(const std::u16string& native) {
  if (native.empty()) return false;
  const ParsedPath parsed = Parse(native);
  if (parsed.parts.empty()) return true;
  if (parsed.form == Form::Relative) return parsed.parts.size() == 1 && parsed.parts[0] == u".";
  std::size_t current = 0;
  return PartsOfCurrentDirectory(parsed, CurrentNative(), &current) && current == parsed.parts.size();
}

bool QueryEntry(const std::u16string& path, LinkPolicy links, EntryInfo* info) {
  // Attribute access only: it takes no part in sharing, so a file someone holds exclusively
  // can still be looked at.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == LinkPolicy::DoNotFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle entry = Adopt(CreateFileW(Wide(path), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, flags, nullptr));
  return entry && InfoOf(entry.get(), info);
}

bool MakeFolder(const std::u16string& path) { return CreateDirectoryW(Wide(path), nullptr) != 0; }

bool RemoveFile(const std::u16string& path) {
  EntryInfo info;
  // DeleteFileW removes a link to a file itself but refuses a link to a folder, which is
  // a folder to it; RemoveDirectoryW removes such a link without touching its target.
  if (QueryEntry(path, LinkPolicy::DoNotFollow, &info) && info.link && info.directory)
    return RemoveDirectoryW(Wide(path)) != 0;
  return DeleteFileW(Wide(path)) != 0;
}

bool RemoveFolder(const std::u16string& path) {
  EntryInfo info;
  // RemoveDirectoryW would remove a junction or a link to a folder itself: only a real
  // folder is removed here. The system refuses one that holds anything.
  if (!QueryEntry(path, LinkPolicy::DoNotFollow, &info) || !info.directory || info.link) return false;
  return RemoveDirectoryW(Wide(path)) != 0;
}

bool OpenRegularFile(const std::u16string& path, LinkPolicy links, Sharing sharing, UniqueHandle* file,
                     std::string* cause) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all; a device does, and
  // is turned away by its type before anything is read from it.
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
  if (links == LinkPolicy::DoNotFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD share = sharing == Sharing::WithNoOne ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueHandle opened = Adopt(CreateFileW(Wide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!opened) {
    if (cause == nullptr) return false;
    // The system's words first, while its error is the open's; a folder in the file's
    // place is only refused access, which would not say why.
    *cause = LastErrorText();
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) *cause = kFolderInTheWay;
    return false;
  }
  EntryInfo info;
  if (!InfoOf(opened.get(), &info)) {
    if (cause != nullptr) *cause = kNoRegularFile;
    return false;
  }
  if (info.directory || info.link) {
    if (cause != nullptr) *cause = info.link ? "a link of that name is in the way" : std::string(kFolderInTheWay);
    return false;
  }
  *file = std::move(opened);
  return true;
}

IoStatus CreateNewFile(const std::u16string& path, UniqueHandle* file) {
  HANDLE created = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  if (created == INVALID_HANDLE_VALUE) return StatusOf(GetLastError());
  UniqueHandle owned(created);
  if (GetFileType(created) != FILE_TYPE_DISK) return IoStatus::Failed;
  *file = std::move(owned);
  return IoStatus::Ok;
}

IoStatus WriteAll(void* file, const char* data, std::size_t size) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return StatusOf(GetLastError());
    if (written == 0) return IoStatus::Failed;
    data += written;
    size -= written;
  }
  return IoStatus::Ok;
}

IoStatus FlushToDevice(void* file) { return FlushFileBuffers(file) ? IoStatus::Ok : StatusOf(GetLastError()); }

IoStatus FlushFolder(const std::u16string& path) {
  // A folder opens only with backup semantics, and only a handle with write access may be
  // flushed.
  UniqueHandle folder = Adopt(CreateFileW(Wide(path.empty() ? std::u16string(u".") : path), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return StatusOf(GetLastError());
  return FlushFileBuffers(folder.get()) ? IoStatus::Ok : StatusOf(GetLastError());
}

IoStatus CloseFile(UniqueHandle* file) {
  if (!*file) return IoStatus::Failed;
  return CloseHandle(file->release()) ? IoStatus::Ok : StatusOf(GetLastError());
}

IoStatus ReplaceWith(const std::u16string& from, const std::u16string& to, RenameDurability durability) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durability == RenameDurability::WriteThrough) flags |= MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(Wide(from), Wide(to), flags)) return IoStatus::Ok;
  DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return StatusOf(error);
  // The system keeps a read-only file from being replaced; the file is replaced here as
  // on any other system, and keeps its attribute when that fails.
  const DWORD attributes = GetFileAttributesW(Wide(to));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return StatusOf(error);
  const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (!SetFileAttributesW(Wide(to), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) return StatusOf(error);
  if (MoveFileExW(Wide(from), Wide(to), flags)) return IoStatus::Ok;
  error = GetLastError();
  (void)SetFileAttributesW(Wide(to), attributes);
  return StatusOf(error);
}

void DiscardFile(const std::u16string& path) { (void)DeleteFileW(Wide(path)); }

bool ListFolder(const std::u16string& folder, std::vector<std::u16string>* names) {
  const std::u16string pattern = folder + u"*";
  WIN32_FIND_DATAW entry{};
  FindHandle find(FindFirstFileExW(Wide(pattern), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(entry.cFileName));
    if (name != u"." && name != u"..") names->push_back(name);
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

bool HeldName(const std::u16string& path, std::u16string* name) {
  WIN32_FIND_DATAW entry{};
  FindHandle find(FindFirstFileExW(Wide(path), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) return false;
  name->assign(reinterpret_cast<const char16_t*>(entry.cFileName));
  return true;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

bool RandomBytes(unsigned char* buffer, std::size_t size) {
  return BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string LastErrorText() {
  const DWORD error = GetLastError();
  std::string text = "error " + std::to_string(error);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    DWORD end = length;
    while (end > 0 && (message[end - 1] == L'\r' || message[end - 1] == L'\n' || message[end - 1] == L' ')) --end;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(end), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      std::string words(static_cast<std::size_t>(bytes), '\0');
      (void)WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(end), words.data(), bytes, nullptr, nullptr);
      text += ": " + words;
    }
  }
  if (message != nullptr) LocalFree(message);
  return text;
}


}  // namespace tarvello_win32
