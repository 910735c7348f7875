// POSIX side of the file layer, shared by the file calls, the line reader and the card
// writer: how an application path becomes a folder descriptor and a name in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/cstring.h"

namespace tarvello_posix {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Whether links are followed when the last part of a location is used.
enum class LinkPolicy { Follow, DoNotFollow };

// An open folder and the name of one entry in it.
struct NativeLocation {
  UniqueFd folder;
  std::string name;  // never empty, never "." or ".."
  // DoNotFollow when the location lies below the current directory: a link found there
  // is the entry itself, never the way to somewhere else.
  LinkPolicy links = LinkPolicy::Follow;
};

// Current directory as native bytes; false when the system cannot tell.
[[nodiscard]] bool CurrentDirectoryNative(std::string* out);

// Opens the folder that holds the last part of `path` and names that part. A path below
// the current directory (a relative one, or an absolute one that starts with the current
// directory's name now or with any name GetCurrentDirectoryString gave for it since it became
// the current directory) is resolved one folder at a time beneath it, from a descriptor of
// the current directory, never again through the text of its name: a card folder renamed
// during a run, with a link put at its old name, still takes the run's files. A symbolic link
// on the way, or a "..", fails the call (ELOOP / EACCES), so nothing below the card can lead
// out of it; anything else on the way that is no folder (a plain file) fails it with ENOTDIR.
// Other paths are resolved by the system as usual. Returns 0, or an errno value: EINVAL
// for a path refused by ToNativePath or one with no last part ("/", "").
// When the walk beneath the current directory stops at a folder of the path that cannot be
// opened (missing, a link, a file, ...) and `stoppedAt` is given, it receives that part's
// native name, for the cause told to a user.
[[nodiscard]] int OpenLocation(const CString& path, NativeLocation* location, std::string* stoppedAt = nullptr);

// The application text of a native name, reversibly: valid UTF-8 decodes to its
// characters; a '\' byte becomes U+DC5C and every byte that is not part of valid UTF-8
// becomes U+DC00 + the byte, so that neither is taken for a separator or lost.
CString NativeToText(std::string_view native);

}  // namespace tarvello_posix
