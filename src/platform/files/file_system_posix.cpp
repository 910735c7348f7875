// POSIX side of the file-system calls. Application paths are translated once by
// ToNativePath; the folder that holds the last part is then opened (beneath the current
// directory, one folder at a time, when the path lies below it) and the call is made on
// that folder's descriptor.
#include "platform/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/files/native_path_posix.h"
#include "platform/core/text_convert.h"

namespace tarvello_posix {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace tarvello_posix

namespace {

using tarvello_posix::LinkPolicy;
using tarvello_posix::NativeLocation;
using tarvello_posix::UniqueFd;

constexpr bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

// A '\' that is part of a native name, kept apart from the separator '\' of application
// paths; and the range that carries single native bytes that are not UTF-8.
constexpr char16_t kNativeBackslash = 0xDC5C;
constexpr char16_t kNativeByteFirst = 0xDC80;
constexpr char16_t kNativeByteLast = 0xDCFF;

// The length of the well-formed UTF-8 sequence at the start of `bytes` and its code point,
// or 0 when it is not one (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(std::string_view bytes, char32_t* code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// The current directory's native name, whatever its length; false when the system cannot
// tell (the directory was removed, a parent is not readable, ...).
bool CurrentDirectoryBytes(std::string* out) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      *out = std::move(buffer);
      return true;
    }
    if (errno != ERANGE) return false;
    // Grow until the whole name fits; a runaway size means something is wrong.
    if (buffer.size() > (std::string::size_type{1} << 24)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// The parts of a native path between its separators.
std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The part of `native` below `base` ("" for `base` itself), or false when it is not below.
bool BelowName(std::string_view native, std::string_view base, std::string_view* rest) {
  if (base == "/") {
    *rest = native.substr(1);
    return true;
  }
  if (native.substr(0, base.size()) != base) return false;
  if (native.size() == base.size()) {
    *rest = {};
    return true;
  }
  if (native[base.size()] != '/') return false;
  *rest = native.substr(base.size() + 1);
  return true;
}

// A folder as the system knows it, whatever its name.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

bool IdentityOf(int folder, FolderIdentity* id) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return false;
  *id = FolderIdentity{info.st_dev, info.st_ino};
  return true;
}

// The folder a run started in: the current directory, held open from the first time the
// application was told its name, with every name it was told since while it stayed the
// current directory. A path the application built from one of those names is resolved from
// this descriptor, so a card folder renamed during a run, with a link or another folder put
// at its old name, cannot send the rest of the run elsewhere: the run goes on in the folder
// it started in. A new current directory (the process changed it) starts a new record.
class StartFolder {
 public:
  // Notes that the current directory was given out as `name`.
  void Remember(const std::string& name) {
    UniqueFd opened(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderIdentity id;
    if (!opened || !IdentityOf(opened.get(), &id)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_ || !(id_ == id)) {
      folder_ = std::move(opened);
      id_ = id;
      names_.clear();
    }
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  }

  // When `native` (an absolute native path) is one of the names, or lies below one, while
  // that folder is still the current directory: a descriptor of it, and the part of the
  // path below it ("" for the folder itself).
  bool Below(std::string_view native, UniqueFd* start, std::string_view* rest) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_ || names_.empty()) return false;
    struct stat current {};
    if (::stat(".", &current) != 0 || !(FolderIdentity{current.st_dev, current.st_ino} == id_)) return false;
    for (const std::string& name : names_) {
      if (!BelowName(native, name, rest)) continue;
      start->reset(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
      return static_cast<bool>(*start);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  UniqueFd folder_;          // guarded by mutex_
  FolderIdentity id_;        // guarded by mutex_
  std::vector<std::string> names_;  // guarded by mutex_
};

StartFolder& RunStartFolder() {
  static StartFolder start;
  return start;
}

bool NativeFromPointer(const char16_t* path, std::string* native) {
  if (path == nullptr) return false;
  return ToNativePath(CString(path), native);
}

}  // namespace

namespace tarvello_posix {

bool CurrentDirectoryNative(std::string* out) { return CurrentDirectoryBytes(out); }

CString NativeToText(std::string_view native) {
  std::u16string text;
  text.reserve(native.size());
  while (!native.empty()) {
    char32_t code = 0;
    size_t length = DecodeUtf8(native, &code);
    if (length == 0) {
      text.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(native[0])));
      length = 1;
    } else if (code == U'\\') {
      text.push_back(kNativeBackslash);
    } else {
      AppendUtf16(&text, code);
    }
    native.remove_prefix(length);
  }
  return CString(std::move(text));
}

int OpenLocation(const CString& path, NativeLocation* location, std::string* stoppedAt) {
  std::string native;
  if (!ToNativePath(path, &native) || native.empty()) return EINVAL;

  // Which folder the walk starts from, and whether it walks beneath it.
  std::string_view rest;
  UniqueFd start;
  LinkPolicy links = LinkPolicy::Follow;
  std::string current;
  if (native[0] != '/') {
    rest = native;
    links = LinkPolicy::DoNotFollow;
  } else if (RunStartFolder().Below(native, &start, &rest)) {
    links = LinkPolicy::DoNotFollow;
  } else if (CurrentDirectoryBytes(&current) && BelowName(native, current, &rest)) {
    links = LinkPolicy::DoNotFollow;
  } else {
    rest = std::string_view(native).substr(1);
  }
  const std::vector<std::string_view> parts = SplitParts(rest);
  if (parts.empty()) return EINVAL;
  const std::string_view last = parts.back();
  if (last == "." || last == "..") return EINVAL;

  if (links == LinkPolicy::Follow) {
    // Outside the card the system resolves the folder the ordinary way.
    const size_t slash = native.rfind('/', native.size() - (native.back() == '/' ? 2 : 1));
    std::string folder = native.substr(0, slash == 0 ? 1 : slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    start.reset(fd);
  } else {
    if (!start) {
      int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return errno;
      start.reset(fd);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (parts[i] == ".") continue;
      if (parts[i] == "..") return EACCES;
      const std::string part(parts[i]);
      int next = ::openat(start.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        int error = errno;
        // Linux answers a link here with ENOTDIR, as it answers a file: the entry itself
        // tells them apart.
        struct stat entry {};
        if (error == ENOTDIR && ::fstatat(start.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(entry.st_mode))
          error = ELOOP;
        if (stoppedAt != nullptr) *stoppedAt = part;
        return error;
      }
      start.reset(next);
    }
  }
  location->folder = std::move(start);
  location->name = std::string(last);
  location->links = links;
  return 0;
}

}  // namespace tarvello_posix

bool ToNativePath(const CString& path, std::string* native) {
  const std::u16string& text = path.str();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'\0') return false;
    if (IsSeparator(ch)) {
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else if (ch == kNativeBackslash) {
      out.push_back('\\');
    } else if (ch >= kNativeByteFirst && ch <= kNativeByteLast) {
      out.push_back(static_cast<char>(ch - 0xDC00));
    } else if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      AppendUtf8(&out, 0x10000 + ((char32_t{ch} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
      // Any other lone surrogate has no native form: it cannot name the file it was meant to.
      return false;
    } else {
      AppendUtf8(&out, ch);
    }
  }
  *native = std::move(out);
  return true;
}

CString GetCurrentDirectoryString() {
  std::string native;
  if (!CurrentDirectoryBytes(&native)) return CString();
  RunStartFolder().Remember(native);
  return tarvello_posix::NativeToText(native);
}

DWORD GetFileAttributesW(const char16_t* path) {
  if (path == nullptr) return INVALID_FILE_ATTRIBUTES;
  NativeLocation location;
  struct stat info {};
  const int error = tarvello_posix::OpenLocation(CString(path), &location);
  if (error == EINVAL) {
    // The root, and the current directory itself, have no folder of their own to look in.
    std::string native;
    std::string current;
    if (!NativeFromPointer(path, &native)) return INVALID_FILE_ATTRIBUTES;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    UniqueFd start;
    std::string_view rest;
    if (!native.empty() && native[0] == '/' && RunStartFolder().Below(native, &start, &rest) && rest.empty()) {
      // The folder the run started in, under a name it was given by.
      if (::fstat(start.get(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    } else {
      const bool top = native == "/" || native == "." ||
                       (tarvello_posix::CurrentDirectoryNative(&current) && native == current);
      if (!top || ::stat(native.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    }
  } else if (error != 0) {
    return INVALID_FILE_ATTRIBUTES;
  } else {
    const int flags = location.links == LinkPolicy::DoNotFollow ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(location.folder.get(), location.name.c_str(), &info, flags) != 0) return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (info.st_mode & S_IWUSR) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* /*security*/) {
  if (path == nullptr) return FALSE;
  NativeLocation location;
  if (tarvello_posix::OpenLocation(CString(path), &location) != 0) return FALSE;
  return ::mkdirat(location.folder.get(), location.name.c_str(), 0777) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileW(const char16_t* path) {
  if (path == nullptr) return FALSE;
  NativeLocation location;
  if (tarvello_posix::OpenLocation(CString(path), &location) != 0) return FALSE;
  // Without AT_REMOVEDIR a directory is refused; a link is removed itself.
  return ::unlinkat(location.folder.get(), location.name.c_str(), 0) == 0 ? TRUE : FALSE;
}

BOOL RemoveDirectoryW(const char16_t* path) {
  if (path == nullptr) return FALSE;
  NativeLocation location;
  if (tarvello_posix::OpenLocation(CString(path), &location) != 0) return FALSE;
  // The system refuses a folder that holds anything, and a link, which is no folder.
  return ::unlinkat(location.folder.get(), location.name.c_str(), AT_REMOVEDIR) == 0 ? TRUE : FALSE;
}
