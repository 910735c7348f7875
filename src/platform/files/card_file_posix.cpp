// The card writer on POSIX: the temporary is made with openat in the target's folder,
// which is held open from the start, so the temporary, the rename and the folder flush
// all act on the same folder whatever happens to the names around it.
#include "platform/files/card_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/diagnostics.h"
#include "platform/core/text_convert.h"
#include "platform/files/card_temporary_name.h"
#include "platform/files/native_path_posix.h"

namespace {

using tarvello_posix::UniqueFd;

using card_temporary::kDecoration;
using card_temporary::kLongDecoration;
using card_temporary::kRandomLength;

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kSuffix = ".part";
constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How much of a body may arrive before its write to the device is started.
constexpr off_t kWritebackChunk = 1 << 20;

HRESULT WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// The code of a failure of the card file `path` at `step`, whose cause goes to a user who
// asked for causes; `stoppedAt` names the folder of the path that could not be opened, if
// that is where it failed.
HRESULT CardFailure(std::string_view path, std::string_view step, int error, const std::string& stoppedAt = {}) {
  if (DiagnosticsWanted()) {
    std::string reason;
    if (error == EISDIR) {
      reason = kFolderInTheWay;
    } else if (error == ENOTDIR && !stoppedAt.empty()) {
      reason = FileInTheWay(stoppedAt);
    } else {
      reason = SystemErrorText(error);
    }
    ReportCardFailure(path, step, reason);
  }
  return WriteFailure(error);
}

// The digest that stands for a name too long to be kept whole in its temporary's name, so
// that two long names that start alike still get temporaries of their own.
std::string NameDigest(std::string_view name) {
  return card_temporary::NameDigest(name, [](char c) { return static_cast<unsigned char>(c); });
}

// What every temporary of the target `name` starts with: ".<name>." when the whole
// temporary name then fits the file system's limit, else ".<start of name>~<digest>~",
// the start cut on a UTF-8 boundary. The two forms differ in the character before the
// random part, so no temporary of one name is ever taken for one of another.
std::string TemporaryPrefix(std::string_view name) {
  // Appended piece by piece: GCC 12 at -O2 sees an overlapping copy (-Wrestrict) in the
  // inlined `"." + std::string` that is not there.
  std::string prefix = ".";
  if (name.size() <= kMaxNameBytes - kDecoration) return prefix.append(name).append(".");
  std::size_t keep = kMaxNameBytes - kLongDecoration;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return prefix.append(name.substr(0, keep)).append("~").append(NameDigest(name)).append("~");
}

bool IsTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kRandomLength + kSuffix.size()) return false;
  if (entry.substr(0, prefix.size()) != prefix || entry.substr(entry.size() - kSuffix.size()) != kSuffix) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     entry.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char c) { return kRandomAlphabet.find(c) != std::string_view::npos; });
}

// A folder as the system knows it, whatever its name.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FolderId&) const = default;
};

bool IdentityOf(int folder, FolderId* id) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return false;
  *id = FolderId{info.st_dev, info.st_ino};
  return true;
}

// What this process owns in the card's folders: the temporaries it made and has neither
// put in place nor removed, and the targets it has put in place. The sweep of stale
// temporaries spares both, so that a file listed twice, a long name that starts like
// another, or a listed file named like another's temporary never loses what this process
// is writing or has written. The lock is held from a name's check to its removal, and
// from a temporary's creation to its entry here, so that writers on other threads cannot
// slip between.
class OwnEntries {
 public:
  using Entry = std::tuple<dev_t, ino_t, std::string>;
  static Entry Of(const FolderId& folder, const std::string& name) { return {folder.device, folder.inode, name}; }

  std::mutex mutex;
  std::set<Entry> temporaries;  // guarded by mutex
  std::set<Entry> placed;       // guarded by mutex; only grows, by at most one per target

  bool Spared(const Entry& entry) const { return temporaries.contains(entry) || placed.contains(entry); }
};

OwnEntries& Owned() {
  static OwnEntries owned;
  return owned;
}

// Removes what a write of the same target left when its process was killed before it
// could clean up, sparing what this process owns. Best effort: a temporary that cannot be
// removed is only clutter.
void RemoveStaleTemporaries(int folder, const FolderId& id, std::string_view prefix) {
  std::vector<std::string> stale;
  {
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
      ::close(listing);
      return;
    }
    while (const dirent* entry = ::readdir(dir)) {
      if (IsTemporaryOf(entry->d_name, prefix)) stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  if (stale.empty()) return;
  OwnEntries& owned = Owned();
  std::lock_guard<std::mutex> lock(owned.mutex);
  for (const std::string& name : stale) {
    if (owned.Spared(OwnEntries::Of(id, name)) || CardRunNames::IsAnnounced(Utf8ToUtf16(name))) continue;
    (void)::unlinkat(folder, name.c_str(), 0);
  }
}

// Below the card's top folder, a folder the run made is held only by its own entry in the
// folder above it: until that entry reaches the device, a power cut can lose the folder and
// every file in it. The writer cannot tell which folders the run made, so it flushes the
// entry of each folder between `top` and `folder` (each folder above it in turn, up to
// `top`, crossing no other file system and at most `bound` levels, so a folder moved away
// meanwhile ends the walk). Folders in `done` are skipped with everything above them, and
// the ones flushed are added to it. A file system that cannot flush a folder at all passes.
// Whether a flush that failed with `error` leaves the new names' durability unknown. A file
// system that cannot flush a folder at all says so with EINVAL or ENOTSUP, which tells
// nothing against its names; any other error (an I/O error, a driver gone) does.
bool FlushLeftNamesUnknown(int error) { return error != EINVAL && error != ENOTSUP && error != EOPNOTSUPP; }

// Flushes `folder`, for the names it holds; 0, or the error that leaves them unknown.
int FlushFolder(int folder) {
  if (::fsync(folder) == 0) return 0;
  return FlushLeftNamesUnknown(errno) ? errno : 0;
}

// The walk of FlushFolderEntries answers 0, or the error of a folder flush that failed.
int FlushFolderEntries(int folder, const FolderId& top, std::size_t bound, std::set<FolderId>* done) {
  FolderId id;
  if (!IdentityOf(folder, &id)) return 0;
  UniqueFd above;
  int current = folder;
  for (std::size_t level = 0; level < bound && id != top; ++level) {
    if (done != nullptr && !done->insert(id).second) return 0;
    UniqueFd parent(::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderId parentId;
    if (!parent || !IdentityOf(parent.get(), &parentId) || parentId.device != id.device || parentId == id) return 0;
    if (const int error = FlushFolder(parent.get()); error != 0) return error;
    above = std::move(parent);
    current = above.get();
    id = parentId;
  }
  return 0;
}

// The f_type that statfs gives for a file system served by a FUSE driver (fuse and fuseblk
// alike).
constexpr unsigned long kFuseMagic = 0x65735546;

// Whether one flush of the whole file system that holds `folder` (syncfs) reaches its
// device, so that it may stand in for the flushes of single files and folders. A FUSE
// driver never receives it (the kernel only writes the cached pages back to the driver),
// so there only a flush of each file and folder reaches the card; a folder whose file
// system cannot be told is counted among those.
bool WholeFlushReachesDevice(int folder) {
  struct statfs info {};
  if (::fstatfs(folder, &info) != 0) return false;
  return static_cast<unsigned long>(info.f_type) != kFuseMagic;
}

std::string RandomPart() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kRandomAlphabet.size() - 1);
  std::string part(kRandomLength, '\0');
  for (char& c : part) c = kRandomAlphabet[pick(generator)];
  return part;
}

// The open folders of the files being written, one descriptor for each folder however
// many of its files are waiting to be put in place. A folder's identity cannot pass to
// another while a descriptor of it is open, so a live entry is always the same folder.
class SharedFolders {
 public:
  // The descriptor of the folder `id` that another file already holds, else `opened`.
  std::shared_ptr<const UniqueFd> Share(UniqueFd opened, const FolderId& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = open_.find(id);
    if (found != open_.end()) {
      if (std::shared_ptr<const UniqueFd> live = found->second.lock()) return live;
    }
    std::erase_if(open_, [](const auto& entry) { return entry.second.expired(); });
    auto shared = std::make_shared<const UniqueFd>(std::move(opened));
    open_[id] = shared;
    return shared;
  }

 private:
  std::mutex mutex_;
  std::map<FolderId, std::weak_ptr<const UniqueFd>> open_;
};

SharedFolders& Folders() {
  static SharedFolders folders;
  return folders;
}

}  // namespace

struct CardFile::Native {
  tarvello_posix::NativeLocation target;  // its folder is given over to `folder`
  std::shared_ptr<const UniqueFd> folder;
  FolderId folderId;
  std::string path;  // as the application named it, for the causes of failures
  // The temporary, open while the body is written; closed once it is complete, so that a
  // file waiting to be put in place holds no descriptor of its own.
  UniqueFd file;
  HRESULT finished = S_OK;  // how closing the complete temporary ended
  std::string temporaryName;  // empty once renamed or removed
  off_t size = 0;
  off_t writebackFrom = 0;  // bytes before this offset have had their device write started
  // Below the current directory: the card's top folder, and how many folders at most lie
  // between it and the target's (the path's separators), for FlushFolderEntries.
  bool belowTop = false;
  FolderId top;
  std::size_t depthBound = 0;

  ~Native() {
    file.reset();
    if (!temporaryName.empty()) {
      (void)::unlinkat(Folder(), temporaryName.c_str(), 0);
      Disown();
    }
  }

  int Folder() const { return folder->get(); }

  // Whether the temporary waits to be put in place.
  bool Pending() const { return !temporaryName.empty(); }

  // Makes the temporary's data durable, when asked, and closes it: through its open
  // descriptor, or, once that is closed, through one opened by name in the held folder.
  HRESULT FinishData(Durability durability) {
    if (finished != S_OK) return finished;
    if (durability == Durability::OnDevice) {
      UniqueFd reopened;
      if (!file) reopened.reset(::openat(Folder(), temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      const int fd = file ? file.get() : reopened.get();
      if (fd < 0 || ::fsync(fd) != 0) return CardFailure(path, "flushing it to the card", errno);
    }
    if (file && ::close(file.release()) != 0) return CardFailure(path, "closing it", errno);
    return S_OK;
  }

  // The temporary is no longer this process's: it was renamed or removed.
  void Disown() {
    OwnEntries& owned = Owned();
    std::lock_guard<std::mutex> lock(owned.mutex);
    owned.temporaries.erase(OwnEntries::Of(folderId, temporaryName));
    temporaryName.clear();
  }

  // Renames the closed temporary over the target. The target counts as this process's
  // before the rename, so that no sweep can take it from the moment it is in place.
  bool PutInPlace() {
    {
      OwnEntries& owned = Owned();
      std::lock_guard<std::mutex> lock(owned.mutex);
      owned.placed.insert(OwnEntries::Of(folderId, target.name));
    }
    if (::renameat(Folder(), temporaryName.c_str(), Folder(), target.name.c_str()) != 0) {
      (void)CardFailure(path, "putting it in place", errno);
      return false;
    }
    Disown();
    return true;
  }
};

CardFile::CardFile() = default;
CardFile::~CardFile() = default;

HRESULT CardFile::CreateTemporary(const CString& localPath) {
  auto native = std::make_unique<Native>();
  // As the system names it: the application's '\' separators are '/' here.
  native->path = ToUtf8(localPath.str());
  std::replace(native->path.begin(), native->path.end(), '\\', '/');
  std::string stoppedAt;
  const int error = tarvello_posix::OpenLocation(localPath, &native->target, &stoppedAt);
  if (error == EINVAL) return E_INVALIDARG;
  if (error != 0) {
    (void)CardFailure(native->path, "opening its folder", error, stoppedAt);
    return STG_E_WRITEFAULT;
  }

  if (!IdentityOf(native->target.folder.get(), &native->folderId)) {
    return CardFailure(native->path, "opening its folder", errno);
  }
  native->folder = Folders().Share(std::move(native->target.folder), native->folderId);
  const int folder = native->Folder();
  if (native->target.links == tarvello_posix::LinkPolicy::DoNotFollow) {
    struct stat top {};
    if (::stat(".", &top) == 0) {
      native->belowTop = true;
      native->top = FolderId{top.st_dev, top.st_ino};
      const std::u16string& text = localPath.str();
      native->depthBound = static_cast<std::size_t>(
          std::count_if(text.begin(), text.end(), [](char16_t c) { return c == u'\\' || c == u'/'; }));
    }
  }
  const std::string prefix = TemporaryPrefix(native->target.name);
  RemoveStaleTemporaries(folder, native->folderId, prefix);
  // Created with 0666 so that the process's umask gives it the mode any new file gets;
  // nothing changes the mode afterwards, which some card file systems cannot do.
  OwnEntries& owned = Owned();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomPart() + std::string(kSuffix);
    std::lock_guard<std::mutex> lock(owned.mutex);
    int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      native->file.reset(fd);
      owned.temporaries.insert(OwnEntries::Of(native->folderId, name));
      native->temporaryName = std::move(name);
      native_ = std::move(native);
      return S_OK;
    }
    if (errno != EEXIST) return CardFailure(native->path, "making its temporary", errno);
  }
  return CardFailure(native->path, "making its temporary", EEXIST);
}

HRESULT CardFile::Write(const char* data, std::size_t size) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  Native& n = *native_;
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = ::write(n.file.get(), data + written, size - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return CardFailure(n.path, "writing it", errno);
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

void CardFile::FinishWriting() {
  if (native_ == nullptr || !native_->file) return;
  if (::close(native_->file.release()) != 0) native_->finished = CardFailure(native_->path, "closing it", errno);
}

HRESULT CardFile::Commit(Durability durability) {
  if (native_ == nullptr || !native_->Pending()) return E_FAIL;
  Native& n = *native_;
  const HRESULT finished = n.FinishData(durability);
  if (finished != S_OK) return finished;
  if (!n.PutInPlace()) return STG_E_WRITEFAULT;
  // The file is in place whatever happens now. Until its folder's flush reaches the device
  // its new name may still be lost, so a flush that fails fails the commit; a file system
  // that cannot flush folders at all is taken at its word.
  if (durability == Durability::OnDevice) {
    int error = FlushFolder(n.Folder());
    if (error == 0 && n.belowTop) error = FlushFolderEntries(n.Folder(), n.top, n.depthBound, nullptr);
    if (error != 0) return CardFailure(n.path, "flushing its folder", error);
  }
  return S_OK;
}

void CardFile::CommitBatch(CardFile* const* files, std::size_t count, HRESULT* results) {
  for (std::size_t i = 0; i < count; ++i) results[i] = E_ABORT;
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->native_ == nullptr || !files[i]->native_->Pending()) {
      results[i] = E_FAIL;
      return;
    }
  }
  if (count == 1) {
    results[0] = files[0]->Commit();
    return;
  }
  // One flush of the card's file system covers every file on it, and every folder, where
  // that flush reaches the device; a file elsewhere (a card with another file system
  // mounted inside it) or on a file system that such a flush does not reach (FUSE) is
  // flushed by itself, and so is its folder.
  std::map<dev_t, bool> reaches;  // per device: whether its whole flush reaches it
  int cardFolder = -1;
  dev_t card = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Native& n = *files[i]->native_;
    auto [entry, added] = reaches.try_emplace(n.folderId.device, false);
    if (added) entry->second = WholeFlushReachesDevice(n.Folder());
    if (entry->second && cardFolder < 0) {
      cardFolder = n.Folder();
      card = n.folderId.device;
    }
  }
  auto onCard = [&](const Native& n) { return cardFolder >= 0 && n.folderId.device == card; };
  if (cardFolder >= 0 && ::syncfs(cardFolder) != 0) {
    results[0] = CardFailure(files[0]->native_->path, "flushing the card", errno);
    return;
  }
  // The files before the first that cannot be made durable still go in place.
  std::size_t durable = 0;
  for (; durable < count; ++durable) {
    Native& n = *files[durable]->native_;
    const HRESULT finished = n.FinishData(onCard(n) ? Durability::NotFlushed : Durability::OnDevice);
    if (finished != S_OK) {
      results[durable] = finished;
      break;
    }
  }
  std::size_t placed = 0;
  for (; placed < durable; ++placed) {
    if (!files[placed]->native_->PutInPlace()) {
      results[placed] = STG_E_WRITEFAULT;
      break;
    }
  }
  // The files are in place whatever happens now; their names are made durable before any
  // of them counts as done, and a flush that fails leaves each file it covers failed (a file
  // system that cannot flush folders at all is taken at its word).
  const int cardError = cardFolder >= 0 && ::syncfs(cardFolder) != 0 && FlushLeftNamesUnknown(errno) ? errno : 0;
  std::map<FolderId, int> folders;  // flushed themselves, with the error of their flush
  std::set<FolderId> entries;       // flushed in the folder above them
  for (std::size_t i = 0; i < placed; ++i) {
    Native& n = *files[i]->native_;
    int error = 0;
    if (onCard(n)) {
      error = cardError;
    } else {
      auto [folder, added] = folders.try_emplace(n.folderId, 0);
      if (added) folder->second = FlushFolder(n.Folder());
      error = folder->second;
      if (error == 0 && n.belowTop) error = FlushFolderEntries(n.Folder(), n.top, n.depthBound, &entries);
    }
    results[i] = error == 0 ? S_OK : CardFailure(n.path, "flushing its folder", error);
  }
}

std::size_t CardFile::Size() const { return native_ == nullptr ? 0 : static_cast<std::size_t>(native_->size); }
