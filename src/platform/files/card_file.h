// Writing one downloaded file onto the card so that the file already there is never
// damaged: the body goes to a temporary file beside the target, which replaces the target
// only once it is complete and on the device. The transports of the download service
// write through this piece; it knows nothing of where the bytes come from.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/net/url_download.h"  // the failure codes
#include "platform/core/win_types.h"

// The names of the files a run writes, announced before its first file starts. While an
// announcement lives, no sweep of stale temporaries removes a file of such a name (letter
// case aside): with several files in flight, a listed file named like another listed
// file's temporary (".readme.txt.AAAAAA.part" beside "readme.txt") may still hold its old
// bytes when the other file's sweep runs, and it keeps them until its own new version
// replaces it.
class CardRunNames {
 public:
  explicit CardRunNames(std::vector<std::u16string> names);
  CardRunNames(const CardRunNames&) = delete;
  CardRunNames& operator=(const CardRunNames&) = delete;
  ~CardRunNames();

  // Whether a run of this process has announced `name`.
  [[nodiscard]] static bool IsAnnounced(std::u16string_view name);

 private:
  std::vector<std::u16string> names_;  // as kept: letter case folded
};

class CardFile {
 public:
  CardFile();
  CardFile(const CardFile&) = delete;
  CardFile& operator=(const CardFile&) = delete;
  // A temporary that was not committed is removed; the target is left as it was.
  ~CardFile();

  // Makes the temporary file beside `localPath` (named ".<name>.XXXXXX.part", hidden by
  // its leading dot; on Windows it does not get the hidden attribute, which the rename
  // would carry onto the target) in the target's folder, which must exist. A name too long
  // for that keeps its start and a digest of the whole name instead
  // (".<start>~<digest>~XXXXXX.part"), so that every target has temporaries of its own.
  // Temporaries of the same target that an earlier, interrupted write left in that folder
  // are removed first (on Windows letter case aside, as its file systems compare names);
  // never one that this process still holds (a file listed twice may be in flight twice)
  // and never a file that this process has put in place under such a name. Below the
  // current directory the folders are resolved beneath it: a symbolic link (on Windows
  // also a junction) on the way fails the call. On Windows an existing target must hold
  // the listed name itself: one the system only finds under it (its short 8.3 name, such as
  // "LONG~0L0.DAT" for "longfilename.dat", or its name without the trailing dots and spaces
  // of the listed one) is not replaced and the call fails. A name that differs from the
  // file's in letter case alone names that file, as on a FAT card, and it is replaced; the
  // spelling the file keeps then is the file system's (Wine keeps the old one).
  // S_OK; E_INVALIDARG for an empty path or one holding NUL; STG_E_MEDIUMFULL when the
  // device is full; STG_E_WRITEFAULT otherwise (a missing folder, a path ending in a
  // separator, a link on the way, a target found under another name, ...).
  [[nodiscard]] HRESULT Create(const CString& localPath);

  // Appends `size` bytes to the temporary. S_OK, STG_E_MEDIUMFULL or STG_E_WRITEFAULT.
  [[nodiscard]] HRESULT Write(const char* data, std::size_t size);

  // The body is complete: nothing more is written. On POSIX the temporary's descriptor is
  // closed here, so that a file waiting to be put in place holds none of its own (files
  // that wait in the same folder share that folder's one); Commit and CommitBatch open it
  // again by name in that folder when they must flush it, and report a failure to close it.
  // On Windows, whose handles are not a scarce resource, the temporary stays open.
  void FinishWriting();

  // Whether Commit makes the file durable: a file that lives only while a run lasts needs
  // no flush, since a power cut can cost nothing that matters.
  enum class Durability { OnDevice, NotFlushed };

  // Flushes the temporary to the device, renames it over the target (a link at the
  // target is replaced, not followed; a read-only file is replaced too) and flushes the
  // folder so that the new name survives a power cut (on Windows the rename is written
  // through instead); below the current directory each folder on the way also has its own
  // entry flushed in the folder above it, since a folder the run made is lost with its
  // files without it. With Durability::NotFlushed only the rename. On failure the target
  // is as it was and the temporary is gone; except when a folder's flush fails after the
  // rename (an I/O error, a driver gone; not a file system that cannot flush folders at
  // all): then the new file is in place but its name may not be on the device, and the
  // commit fails.
  [[nodiscard]] HRESULT Commit(Durability durability = Durability::OnDevice);

  // Puts complete files in place as one group, in order: the data of all of them reaches
  // the device, each is renamed over its target up to the first that fails, and the new
  // names reach the device, with the folders' own entries as in Commit; a flush of the
  // whole device may stand in for many flushes of single files and folders, but only on a
  // file system that passes it to the device: on one served by a FUSE driver, which never
  // receives it, each file and each folder gets a flush of its own. results[i] is
  // S_OK, the file's failure, or E_ABORT for a file after a failed one, whose target is
  // left as it was. Files that were not put in place keep their temporaries until they are
  // destroyed. Windows has no flush of a whole device for this: there each file is flushed
  // by itself.
  static void CommitBatch(CardFile* const* files, std::size_t count, HRESULT* results);

  // Bytes written so far.
  std::size_t Size() const;

 private:
  // What Create leaves to each system, for a writer not yet created and a path that ends in a
  // name: makes the temporary beside it, with the results of Create.
  [[nodiscard]] HRESULT CreateTemporary(const CString& localPath);

  struct Native;
  std::unique_ptr<Native> native_;
};
