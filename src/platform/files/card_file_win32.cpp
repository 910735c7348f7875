// The card writer on Windows: the temporary is made in the target's folder, which (below
// the current directory) is held open from the start with every folder on its way, so the
// temporary and the rename act on the same folder whatever happens to the names around it.
#include "platform/files/card_file.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/diagnostics.h"
#include "platform/files/card_temporary_name.h"
#include "platform/files/native_file_win32.h"

namespace {

using tarvello_win32::IoStatus;

// Names on Windows file systems hold at most 255 UTF-16 units.
constexpr std::size_t kMaxNameUnits = 255;
using card_temporary::kDecoration;
using card_temporary::kLongDecoration;
using card_temporary::kRandomLength;
constexpr std::u16string_view kSuffix = u".part";
constexpr std::u16string_view kRandomAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

HRESULT WriteFailure(IoStatus status) { return status == IoStatus::DiskFull ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT; }

// The code of a failure of the card file `path` at `step`, whose cause goes to a user who
// asked for causes; called right after the failed call, whose error the system still holds.
HRESULT CardFailure(std::string_view path, std::string_view step, IoStatus status) {
  if (DiagnosticsWanted()) {
    ReportCardFailure(path, step, status == IoStatus::DiskFull ? "the card is full" : tarvello_win32::LastErrorText());
  }
  return WriteFailure(status);
}

// The digest that stands for a name too long to be kept whole in its temporary's name, so
// that two long names that start alike still get temporaries of their own; over the name
// with its ASCII letters in one case, as the file system compares them.
std::u16string NameDigest(std::u16string_view name) {
  return card_temporary::NameDigest(name, [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  });
}

// What every temporary of the target `name` starts with: ".<name>." when the whole
// temporary name then fits the file system's limit, else ".<start of name>~<digest>~",
// the start never cut between the halves of a surrogate pair. The two forms differ in the
// character before the random part, so no temporary of one name is taken for another's.
std::u16string TemporaryPrefix(std::u16string_view name) {
  // Appended piece by piece: GCC 12 at -O2 sees an overlapping copy (-Wrestrict) in the
  // inlined `u"." + std::u16string` that is not there.
  std::u16string prefix = u".";
  if (name.size() <= kMaxNameUnits - kDecoration) return prefix.append(name).append(u".");
  std::size_t keep = kMaxNameUnits - kLongDecoration;
  if (name[keep] >= 0xDC00 && name[keep] <= 0xDFFF) --keep;
  return prefix.append(name.substr(0, keep)).append(u"~").append(NameDigest(name)).append(u"~");
}

bool IsTemporaryOf(std::u16string_view entry, std::u16string_view prefix) {
  if (entry.size() != prefix.size() + kRandomLength + kSuffix.size()) return false;
  // Letter case aside, as the file system compares names: "Map.dat" and "map.dat" are
  // one target.
  if (!tarvello_win32::SameName(entry.substr(0, prefix.size()), prefix) ||
      !tarvello_win32::SameName(entry.substr(entry.size() - kSuffix.size()), kSuffix))
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     entry.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char16_t c) { return kRandomAlphabet.find(c) != std::u16string_view::npos; });
}

// What this process owns in the card's folders, by path: the temporaries it made and has
// neither put in place nor removed, and the targets it has put in place. The sweep of stale
// temporaries spares both, so that a file listed twice, a long name that starts like
// another, or a listed file named like another's temporary never loses what this process
// is writing or has written. The lock is held from a name's check to its removal, and from
// a temporary's creation to its entry here, so that writers on other threads cannot slip
// between.
class OwnEntries {
 public:
  std::mutex mutex;
  std::vector<std::u16string> temporaries;  // guarded by mutex
  std::vector<std::u16string> placed;       // guarded by mutex; only grows, by at most one per target

  bool Spared(const std::u16string& path) const { return Holds(temporaries, path) || Holds(placed, path); }
  void Forget(const std::u16string& temporary) {
    auto found = std::find_if(temporaries.begin(), temporaries.end(),
                              [&](const std::u16string& held) { return tarvello_win32::SameName(held, temporary); });
    if (found != temporaries.end()) temporaries.erase(found);
  }
  static bool Holds(const std::vector<std::u16string>& paths, const std::u16string& path) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::u16string& held) { return tarvello_win32::SameName(held, path); });
  }
};

OwnEntries& Owned() {
  static OwnEntries owned;
  return owned;
}

// Removes what a write of the same target left when its process was killed before it
// could clean up, sparing what this process owns. Best effort: a temporary that cannot be
// removed (one another writer still has open) is only clutter.
void RemoveStaleTemporaries(const std::u16string& folder, std::u16string_view prefix) {
  std::vector<std::u16string> names;
  if (!tarvello_win32::ListFolder(folder, &names)) return;
  OwnEntries& owned = Owned();
  std::lock_guard<std::mutex> lock(owned.mutex);
  for (const std::u16string& name : names) {
    if (IsTemporaryOf(name, prefix) && !owned.Spared(folder + name) && !CardRunNames::IsAnnounced(name))
      tarvello_win32::DiscardFile(folder + name);
  }
}

// The folders that hold the entries of the last `count` folders on the way to `folder` (a
// Location's folder, ending in '\' when it has any), "." parts aside: "" stands for the
// current directory.
std::vector<std::u16string> FoldersAbove(const std::u16string& folder, std::size_t count) {
  std::vector<std::u16string> above;
  std::size_t end = folder.size();
  while (above.size() < count && end > 1 && folder[end - 1] == u'\\') {
    const std::size_t separator = folder.rfind(u'\\', end - 2);
    const std::size_t start = separator == std::u16string::npos ? 0 : separator + 1;
    if (std::u16string_view(folder).substr(start, end - 1 - start) != u".") above.push_back(folder.substr(0, start));
    end = start;
  }
  return above;
}

// Below the current directory, a folder the run made is held only by its own entry in the
// folder above it: until that entry reaches the device, a power cut can lose the folder and
// every file in it. The writer cannot tell which folders the run made, so it flushes the
// folder that holds each one on the way to the target, skipping those in `done` and adding
// the ones it flushes. A folder is flushed through a handle with write access; best effort,
// as some file systems cannot flush a folder.
void FlushFolderEntries(const tarvello_win32::Location& target, std::vector<std::u16string>* done) {
  for (const std::u16string& folder : FoldersAbove(target.folder, target.held.size())) {
    if (OwnEntries::Holds(*done, folder)) continue;
    done->push_back(folder);
    (void)tarvello_win32::FlushFolder(folder);
  }
}

// Six characters drawn evenly from the alphabet by the system's random source.
bool RandomPart(std::u16string* part) {
  // The largest multiple of the alphabet's size that a byte can hold: bytes from it up are
  // dropped, so that every character is as likely as any other.
  constexpr unsigned kUsable = 256 - 256 % kRandomAlphabet.size();
  part->clear();
  unsigned char bytes[16];
  while (part->size() < kRandomLength) {
    if (!tarvello_win32::RandomBytes(bytes, sizeof(bytes))) return false;
    for (unsigned char byte : bytes) {
      if (byte >= kUsable || part->size() == kRandomLength) continue;
      part->push_back(kRandomAlphabet[byte % kRandomAlphabet.size()]);
    }
  }
  return true;
}

// Makes the temporary's data durable, when asked, and closes it.
HRESULT Finish(tarvello_win32::UniqueHandle* file, CardFile::Durability durability, std::string_view path) {
  if (durability == CardFile::Durability::OnDevice) {
    const IoStatus flushed = tarvello_win32::FlushToDevice(file->get());
    if (flushed != IoStatus::Ok) return CardFailure(path, "flushing it to the card", flushed);
  }
  const IoStatus closed = tarvello_win32::CloseFile(file);
  return closed == IoStatus::Ok ? S_OK : CardFailure(path, "closing it", closed);
}

// Renames the closed temporary over the target; on success the temporary's name is
// cleared, since nothing is left to remove. The target counts as this process's before the
// rename, so that no sweep can take it from the moment it is in place.
HRESULT PutInPlace(std::u16string* temporary, const std::u16string& target, CardFile::Durability durability,
                   std::string_view path) {
  OwnEntries& owned = Owned();
  {
    std::lock_guard<std::mutex> lock(owned.mutex);
    if (!OwnEntries::Holds(owned.placed, target)) owned.placed.push_back(target);
  }
  // Written through, the new name is on the device when the call returns: there is no
  // folder of its own to flush on this system.
  const auto rename = durability == CardFile::Durability::OnDevice ? tarvello_win32::RenameDurability::WriteThrough
                                                                    : tarvello_win32::RenameDurability::Lazy;
  const IoStatus placed = tarvello_win32::ReplaceWith(*temporary, target, rename);
  if (placed != IoStatus::Ok) return CardFailure(path, "putting it in place", placed);
  std::lock_guard<std::mutex> lock(owned.mutex);
  owned.Forget(*temporary);
  temporary->clear();
  return S_OK;
}

}  // namespace

struct CardFile::Native {
  tarvello_win32::Location target;  // holds the folders on the way while the file lives
  tarvello_win32::UniqueHandle file;
  std::u16string temporary;  // the temporary's path; empty once renamed or removed
  std::size_t size = 0;
  std::string path;  // as the application named it, for the causes of failures

  // Closes and removes the temporary, leaving the target as it was.
  void Discard() {
    file.reset();
    if (temporary.empty()) return;
    tarvello_win32::DiscardFile(temporary);
    OwnEntries& owned = Owned();
    std::lock_guard<std::mutex> lock(owned.mutex);
    owned.Forget(temporary);
    temporary.clear();
  }

  ~Native() { Discard(); }
};

CardFile::CardFile() = default;
CardFile::~CardFile() = default;

HRESULT CardFile::CreateTemporary(const CString& localPath) {
  auto native = std::make_unique<Native>();
  native->path = ToUtf8(localPath.str());
  std::string unreachable;
  switch (tarvello_win32::Resolve(localPath.str(), &native->target, DiagnosticsWanted() ? &unreachable : nullptr)) {
    case tarvello_win32::Resolution::Found:
      break;
    case tarvello_win32::Resolution::Refused:
      return E_INVALIDARG;
    case tarvello_win32::Resolution::Unreachable:
      if (unreachable.empty()) unreachable = "a folder on the way is missing, a link, or not the card's";
      ReportCardFailure(native->path, "opening its folder", unreachable);
      return STG_E_WRITEFAULT;
  }

  // The system finds a file under other names than its own: its short 8.3 name, its name
  // with trailing dots and spaces dropped. Written through such an alias, the file would be
  // replaced under a name that was never listed, so an existing target must hold the listed
  // name itself. Letter case aside, as the card compares names: "Map.dat" is the file
  // "map.dat", which the user expects updated.
  std::u16string held;
  if (tarvello_win32::HeldName(native->target.path(), &held) && !tarvello_win32::SameName(held, native->target.name)) {
    ReportCardFailure(native->path, "opening it", "the card holds the file under another name: " + ToUtf8(held));
    return STG_E_WRITEFAULT;
  }

  const std::u16string& folder = native->target.folder;
  const std::u16string prefix = TemporaryPrefix(native->target.name);
  RemoveStaleTemporaries(folder, prefix);
  // The name's leading dot hides it where that is the custom; the hidden attribute is not
  // set, since the rename would carry it onto the target.
  std::u16string random;
  OwnEntries& owned = Owned();
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!RandomPart(&random)) return STG_E_WRITEFAULT;
    std::u16string path = folder + prefix + random + std::u16string(kSuffix);
    std::lock_guard<std::mutex> lock(owned.mutex);
    const IoStatus created = tarvello_win32::CreateNewFile(path, &native->file);
    if (created == IoStatus::Ok) {
      owned.temporaries.push_back(path);
      native->temporary = std::move(path);
      native_ = std::move(native);
      return S_OK;
    }
    if (created != IoStatus::Exists) return CardFailure(native->path, "making its temporary", created);
  }
  return STG_E_WRITEFAULT;
}

HRESULT CardFile::Write(const char* data, std::size_t size) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  const IoStatus written = tarvello_win32::WriteAll(native_->file.get(), data, size);
  if (written != IoStatus::Ok) return CardFailure(native_->path, "writing it", written);
  native_->size += size;
  return S_OK;
}

// The temporary stays open until its commit flushes it: the system's handles are not a
// scarce resource, and the flush needs a handle with write access anyway.
void CardFile::FinishWriting() {}

HRESULT CardFile::Commit(Durability durability) {
  if (native_ == nullptr || !native_->file) return E_FAIL;
  Native& n = *native_;
  HRESULT result = Finish(&n.file, durability, n.path);
  if (result == S_OK) result = PutInPlace(&n.temporary, n.target.path(), durability, n.path);
  if (result != S_OK) {
    n.Discard();
    return result;
  }
  if (durability == Durability::OnDevice) {
    std::vector<std::u16string> flushed;
    FlushFolderEntries(n.target, &flushed);
  }
  return S_OK;
}

void CardFile::CommitBatch(CardFile* const* files, std::size_t count, HRESULT* results) {
  for (std::size_t i = 0; i < count; ++i) results[i] = E_ABORT;
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->native_ == nullptr || !files[i]->native_->file) {
      results[i] = E_FAIL;
      return;
    }
  }
  // No flush of a whole device is at hand on this system: each file's data is flushed by
  // itself. The files before the first that cannot be made durable still go in place.
  std::size_t durable = 0;
  for (; durable < count; ++durable) {
    Native& n = *files[durable]->native_;
    const HRESULT finished = Finish(&n.file, Durability::OnDevice, n.path);
    if (finished != S_OK) {
      results[durable] = finished;
      n.Discard();
      break;
    }
  }
  std::vector<std::u16string> flushed;
  for (std::size_t placed = 0; placed < durable; ++placed) {
    Native& n = *files[placed]->native_;
    const HRESULT result = PutInPlace(&n.temporary, n.target.path(), Durability::OnDevice, n.path);
    if (result != S_OK) {
      results[placed] = result;
      n.Discard();
      break;
    }
    FlushFolderEntries(n.target, &flushed);
    results[placed] = S_OK;
  }
}

std::size_t CardFile::Size() const { return native_ == nullptr ? 0 : native_->size; }
