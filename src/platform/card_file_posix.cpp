// The card writer on POSIX: the temporary is made with openat in the target's folder,
// which is held open from the start, so the temporary, the rename and the folder flush
// all act on the same folder whatever happens to the names around it.
#include "platform/card_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <string_view>

#include "platform/native_path_posix.h"

namespace {

using tarvello_posix::UniqueFd;

constexpr std::size_t kMaxNameBytes = 255;
// ".", "." before the random part, the six random characters and ".part".
constexpr std::size_t kDecoration = 13;
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kSuffix = ".part";
constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How much of a body may arrive before its write to the device is started.
constexpr off_t kWritebackChunk = 1 << 20;

HRESULT WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// ".<name>." with the name shortened on a UTF-8 boundary, so that the whole temporary
// name stays within the file system's limit.
std::string TemporaryPrefix(std::string_view name) {
  std::size_t keep = std::min(name.size(), kMaxNameBytes - kDecoration);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + std::string(name.substr(0, keep)) + ".";
}

bool IsTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kRandomLength + kSuffix.size()) return false;
  if (entry.substr(0, prefix.size()) != prefix || entry.substr(entry.size() - kSuffix.size()) != kSuffix) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     entry.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char c) { return kRandomAlphabet.find(c) != std::string_view::npos; });
}

// Removes what a write of the same target left when its process was killed before it
// could clean up. Best effort: a temporary that cannot be removed is only clutter.
void RemoveStaleTemporaries(int folder, std::string_view prefix) {
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, prefix)) (void)::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string RandomPart() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kRandomAlphabet.size() - 1);
  std::string part(kRandomLength, '\0');
  for (char& c : part) c = kRandomAlphabet[pick(generator)];
  return part;
}

}  // namespace

struct CardFile::Native {
  tarvello_posix::NativeLocation target;
  UniqueFd file;
  std::string temporaryName;  // empty once renamed or removed
  off_t size = 0;
  off_t writebackFrom = 0;  // bytes before this offset have had their device write started

  ~Native() {
    file.reset();
    if (!temporaryName.empty()) (void)::unlinkat(target.folder.get(), temporaryName.c_str(), 0);
  }
};

CardFile::CardFile() = default;
CardFile::~CardFile() = default;

HRESULT CardFile::CreateTemporary(const CString& localPath) {
  auto native = std::make_unique<Native>();
  const int error = tarvello_posix::OpenLocation(localPath, &native->target);
  if (error == EINVAL) return E_INVALIDARG;
  if (error != 0) return STG_E_WRITEFAULT;

  const int folder = native->target.folder.get();
  const std::string prefix = TemporaryPrefix(native->target.name);
  RemoveStaleTemporaries(folder, prefix);
  // Created with 0666 so that the process's umask gives it the mode any new file gets;
  // nothing changes the mode afterwards, which some card file systems cannot do.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomPart() + std::string(kSuffix);
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      native->file.reset(fd);
      native->temporaryName = std::move(name);
      native_ = std::move(native);
      return S_OK;
    }
    if (errno != EEXIST) return WriteFailure(errno);
  }
  return STG_E_WRITEFAULT;
}

HRESULT CardFile::Write(const char* data, std::size_t size) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  Native& n = *native_;
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = ::write(n.file.get(), data + written, size - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return WriteFailure(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  n.size += static_cast<off_t>(size);
  // Starts the device write of what has arrived so far, without waiting for it, so that
  // the flush before the rename finds little left to do: the card is written while the
  // rest of the body is still on its way, not after it.
  if (n.size - n.writebackFrom >= kWritebackChunk) {
    (void)::sync_file_range(n.file.get(), n.writebackFrom, n.size - n.writebackFrom, SYNC_FILE_RANGE_WRITE);
    n.writebackFrom = n.size;
  }
  return S_OK;
}

HRESULT CardFile::Commit(Durability durability) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  Native& n = *native_;
  const bool flush = durability == Durability::OnDevice;
  if (flush && ::fsync(n.file.get()) != 0) return WriteFailure(errno);
  const int closed = ::close(n.file.release());
  if (closed != 0) return WriteFailure(errno);
  const int folder = n.target.folder.get();
  if (::renameat(folder, n.temporaryName.c_str(), folder, n.target.name.c_str()) != 0) return STG_E_WRITEFAULT;
  n.temporaryName.clear();
  // The file is in place whatever happens now; some file systems cannot flush a folder.
  if (flush) (void)::fsync(folder);
  return S_OK;
}

void CardFile::CommitBatch(CardFile* const* files, std::size_t count, HRESULT* results) {
  for (std::size_t i = 0; i < count; ++i) results[i] = E_ABORT;
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->native_ == nullptr || !files[i]->native_->file) {
      results[i] = E_FAIL;
      return;
    }
  }
  if (count == 1) {
    results[0] = files[0]->Commit();
    return;
  }
  // One flush of the card's file system covers every file on it; a file elsewhere (a card
  // with another file system mounted inside it) is flushed by itself.
  struct stat card {};
  const int cardFolder = files[0]->native_->target.folder.get();
  if (::fstat(cardFolder, &card) != 0) {
    results[0] = WriteFailure(errno);
    return;
  }
  auto onCard = [&](const Native& n) {
    struct stat info {};
    return ::fstat(n.target.folder.get(), &info) == 0 && info.st_dev == card.st_dev;
  };
  if (::syncfs(cardFolder) != 0) {
    results[0] = WriteFailure(errno);
    return;
  }
  // The files before the first that cannot be made durable still go in place.
  std::size_t durable = 0;
  for (; durable < count; ++durable) {
    Native& n = *files[durable]->native_;
    const bool flushed = onCard(n) || ::fsync(n.file.get()) == 0;
    const bool closed = ::close(n.file.release()) == 0;
    if (!flushed || !closed) {
      results[durable] = WriteFailure(errno);
      break;
    }
  }
  std::size_t placed = 0;
  for (; placed < durable; ++placed) {
    Native& n = *files[placed]->native_;
    const int folder = n.target.folder.get();
    if (::renameat(folder, n.temporaryName.c_str(), folder, n.target.name.c_str()) != 0) {
      results[placed] = STG_E_WRITEFAULT;
      break;
    }
    n.temporaryName.clear();
  }
  // The files are in place whatever happens now; their names are made durable as well as
  // the file systems allow, before any of them counts as done.
  (void)::syncfs(cardFolder);
  for (std::size_t i = 0; i < placed; ++i) {
    Native& n = *files[i]->native_;
    if (!onCard(n)) (void)::fsync(n.target.folder.get());
    results[i] = S_OK;
  }
}

std::size_t CardFile::Size() const { return native_ == nullptr ? 0 : static_cast<std::size_t>(native_->size); }
