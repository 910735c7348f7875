// The card that fails on purpose (see failing_card.h), on libfuse3's path-based interface.
#define FUSE_USE_VERSION 35
#include "tests/property/failing_card.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace property {
namespace {

using Op = FailingCard::Op;

// libfuse hands the pointer given to fuse_new, and kept by Init, to every callback as
// private_data, so Self is the FailingCard that mounted this card.
FailingCard* Self() { return static_cast<FailingCard*>(fuse_get_context()->private_data); }

// FUSE callbacks report failure as a negated errno.
int Errno() { return -errno; }

// Gives 0 when the path cannot be examined, for example after it is gone.
ino_t NodeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

ino_t NodeOfHandle(std::uint64_t handle) {
  struct stat info {};
  return ::fstat(static_cast<int>(handle), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// The table is indexed by the enum value, so its names must stand in the order of Op's members.
const char* FailingCard::OpName(Op op) {
  static const char* const kNames[] = {"create", "write", "flush", "fsync", "fsyncdir",
                                       "rename", "mkdir", "unlink", "rmdir", "truncate"};
  return kNames[static_cast<int>(op)];
}

std::string FailingCard::Fault::Describe() const {
  switch (kind) {
    case Kind::None:
      return "no fault";
    case Kind::FailNth:
      return "error " + std::to_string(error) + " on " + OpName(op) + " " + std::to_string(nth);
    case Kind::NoSpaceAt:
      return "no space from byte " + std::to_string(byte);
    case Kind::SlowFlush:
      return "every flush takes " + std::to_string(delay.count()) + " ms";
    case Kind::GoneAfter:
      return "the driver goes away after change " + std::to_string(nth);
  }
  return "?";
}

// Every recorded kind of request passes through here before it touches the backing folder. A
// nonzero answer is returned to the kernel and the request is still logged with that result.
// `count` starts at 1, so a FailNth of nth 2 refuses the second request of that kind.
int FailingCard::Admit(Request request, std::size_t* index) {
  std::lock_guard lock(mutex_);
  request.at = std::chrono::steady_clock::now();
  const int count = ++counts_[static_cast<int>(request.op)];
  int answer = 0;
  if (gone_) {
    answer = -ENOTCONN;
  } else {
    switch (fault_.kind) {
      case Fault::Kind::FailNth:
        if (request.op == fault_.op && count == fault_.nth) answer = -fault_.error;
        break;
      case Fault::Kind::NoSpaceAt:
        // Only served writes add to `written_`. With `byte` 100 and 90 bytes already written, a
        // 20-byte write (110 in all) is refused with ENOSPC.
        if (request.op == Op::Write && written_ + static_cast<std::int64_t>(request.data.size()) > fault_.byte)
          answer = -ENOSPC;
        break;
      case Fault::Kind::GoneAfter:
        // `changes_` counts every admitted request, flushes included, up to the nth one.
        if (++changes_ == fault_.nth) gone_ = true;  // this one is served, none after it
        break;
      case Fault::Kind::None:
      case Fault::Kind::SlowFlush:
        break;
    }
  }
  // `fired_` lets a test tell that the fault was actually reached during the run.
  if (answer != 0) fired_ = true;
  request.result = answer;
  request.injected = answer != 0;
  // Counted here, under the lock, so the next NoSpaceAt test sees this write.
  if (request.op == Op::Write && answer == 0) written_ += static_cast<std::int64_t>(request.data.size());
  *index = requests_.size();
  requests_.push_back(std::move(request));
  return answer;
}

// Fills in what only the real call could learn: the node and, unless an injected error already
// decided it, the outcome.
void FailingCard::Finish(std::size_t index, int result, ino_t node) {
  std::lock_guard lock(mutex_);
  if (index >= requests_.size()) return;
  requests_[index].node = node;
  if (!requests_[index].injected) requests_[index].result = result;
}

// The operations, each on the backing folder. Requests of the kinds the recording lists go
// through Admit; every other one only fails once the driver has gone.
struct FailingCard::Calls {
  // Builds a request to hand to Admit.
  static Request Asked(Op op, const char* path) {
    Request request;
    request.op = op;
    request.path = path;
    return request;
  }

  // Requests outside the recording only fail once the driver has gone, and such a failure also
  // counts as the fault firing.
  static bool Gone() {
    FailingCard* self = Self();
    std::lock_guard lock(self->mutex_);
    if (self->gone_) self->fired_ = true;
    return self->gone_;
  }

  static void* Init(fuse_conn_info* /*connection*/, fuse_config* config) {
    // Passes the backing files' inode numbers through, so the nodes in the log match those in
    // CrashModel::nodes.
    config->use_ino = 1;
    // An open file that is removed goes at once, as on a card, instead of being kept under
    // a hidden name that would look like a file the run left behind.
    config->hard_remove = 1;
    // With every cache timeout at zero, each lookup and attribute read comes back to the driver,
    // so no cached answer hides a change or a fault.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // libfuse stores what Init returns as private_data, so the FailingCard pointer is returned
    // unchanged.
    return fuse_get_context()->private_data;
  }

  static int GetAttr(const char* path, struct stat* info, fuse_file_info* file) {
    if (Gone()) return -ENOTCONN;
    // With an open handle the attributes come from that descriptor, which still answers after its
    // path is renamed or removed.
    const int result = file ? ::fstat(static_cast<int>(file->fh), info) : ::lstat(Self()->Backing(path).c_str(), info);
    return result == 0 ? 0 : Errno();
  }

  static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/, fuse_file_info* /*file*/,
                     fuse_readdir_flags /*flags*/) {
    if (Gone()) return -ENOTCONN;
    DIR* folder = ::opendir(Self()->Backing(path).c_str());
    if (folder == nullptr) return Errno();
    while (dirent* entry = ::readdir(folder)) {
      struct stat info {};
      info.st_ino = entry->d_ino;
      info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
      // Offset 0 tells libfuse that the whole listing comes in this one call. A nonzero return
      // from fill means its buffer is full.
      if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(folder);
    return 0;
  }

  static int Mkdir(const char* path, mode_t mode) {
    std::size_t index = 0;
    if (int answer = Self()->Admit(Asked(Op::Mkdir, path), &index)) return answer;
    const std::string backing = Self()->Backing(path);
    const int result = ::mkdir(backing.c_str(), mode) == 0 ? 0 : Errno();
    Self()->Finish(index, result, NodeOf(backing));
    return result;
  }

  static int Unlink(const char* path) {
    std::size_t index = 0;
    const std::string backing = Self()->Backing(path);
    if (int answer = Self()->Admit(Asked(Op::Unlink, path), &index)) return answer;
    // The node is read before the unlink, since afterwards the path no longer leads to it.
    const ino_t node = NodeOf(backing);
    const int result = ::unlink(backing.c_str()) == 0 ? 0 : Errno();
    Self()->Finish(index, result, node);
    return result;
  }

  static int Rmdir(const char* path) {
    std::size_t index = 0;
    if (int answer = Self()->Admit(Asked(Op::Rmdir, path), &index)) return answer;
    const std::string backing = Self()->Backing(path);
    const ino_t node = NodeOf(backing);
    const int result = ::rmdir(backing.c_str()) == 0 ? 0 : Errno();
    Self()->Finish(index, result, node);
    return result;
  }

  static int Rename(const char* from, const char* to, unsigned int flags) {
    std::size_t index = 0;
    Request request = Asked(Op::Rename, from);
    request.to = to;
    if (int answer = Self()->Admit(std::move(request), &index)) return answer;
    const std::string target = Self()->Backing(to);
    const int result =
        ::renameat2(AT_FDCWD, Self()->Backing(from).c_str(), AT_FDCWD, target.c_str(), flags) == 0 ? 0 : Errno();
    Self()->Finish(index, result, NodeOf(target));
    return result;
  }

  static int Create(const char* path, mode_t mode, fuse_file_info* file) {
    std::size_t index = 0;
    if (int answer = Self()->Admit(Asked(Op::Create, path), &index)) return answer;
    const int fd = ::open(Self()->Backing(path).c_str(), file->flags | O_CREAT, mode);
    const int result = fd >= 0 ? 0 : Errno();
    if (fd >= 0) file->fh = static_cast<std::uint64_t>(fd);
    Self()->Finish(index, result, fd >= 0 ? NodeOfHandle(file->fh) : 0);
    return result;
  }

  static int Open(const char* path, fuse_file_info* file) {
    if (Gone()) return -ENOTCONN;
    // O_CREAT is masked off, so opening a file that is missing fails instead of making it outside
    // Create and the log.
    const int fd = ::open(Self()->Backing(path).c_str(), file->flags & ~O_CREAT);
    if (fd < 0) return Errno();
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
  }

  static int Read(const char* /*path*/, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (Gone()) return -ENOTCONN;
    const ssize_t count = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return count >= 0 ? static_cast<int>(count) : Errno();
  }

  static int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    std::size_t index = 0;
    Request request = Asked(Op::Write, path);
    request.offset = offset;
    request.data.assign(buffer, size);
    if (int answer = Self()->Admit(std::move(request), &index)) return answer;
    const ssize_t count = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
    const int result = count >= 0 ? static_cast<int>(count) : Errno();
    // A served write is recorded with result 0 rather than its byte count, because the crash model
    // treats every nonzero result as a refused request.
    Self()->Finish(index, result < 0 ? result : 0, NodeOfHandle(file->fh));
    return result;
  }

  // A flush only records the close, with whether the handle could write. It makes no call on the
  // backing folder.
  static int Flush(const char* path, fuse_file_info* file) {
    std::size_t index = 0;
    Request request = Asked(Op::Flush, path);
    request.writable = (file->flags & O_ACCMODE) != O_RDONLY;
    if (int answer = Self()->Admit(std::move(request), &index)) return answer;
    Self()->Finish(index, 0, NodeOfHandle(file->fh));
    return 0;
  }

  // Not recorded, and served even after the driver has gone, so descriptors are always closed.
  static int Release(const char* /*path*/, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
  }

  // Sleeps only after Admit has logged and timed the request.
  static void Slow() {
    FailingCard* self = Self();
    if (self->fault_.kind == Fault::Kind::SlowFlush) std::this_thread::sleep_for(self->fault_.delay);
  }

  static int Fsync(const char* path, int dataOnly, fuse_file_info* file) {
    std::size_t index = 0;
    Request request = Asked(Op::Fsync, path);
    request.writable = (file->flags & O_ACCMODE) != O_RDONLY;
    if (int answer = Self()->Admit(std::move(request), &index)) return answer;
    Slow();
    const int fd = static_cast<int>(file->fh);
    // dataOnly selects fdatasync, as the caller asked.
    const int result = (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : Errno();
    Self()->Finish(index, result, NodeOfHandle(file->fh));
    return result;
  }

  static int FsyncDir(const char* path, int /*dataOnly*/, fuse_file_info* /*file*/) {
    std::size_t index = 0;
    if (int answer = Self()->Admit(Asked(Op::FsyncDir, path), &index)) return answer;
    Slow();
    const std::string backing = Self()->Backing(path);
    // A folder is made durable by calling fsync on a descriptor opened on the folder itself.
    const int fd = ::open(backing.c_str(), O_RDONLY | O_DIRECTORY);
    int result = fd >= 0 ? 0 : Errno();
    if (fd >= 0) {
      if (::fsync(fd) != 0) result = Errno();
      ::close(fd);
    }
    Self()->Finish(index, result, NodeOf(backing));
    return result;
  }

  static int Truncate(const char* path, off_t size, fuse_file_info* file) {
    std::size_t index = 0;
    Request request = Asked(Op::Truncate, path);
    // For a truncation, `offset` holds the new size.
    request.offset = size;
    if (int answer = Self()->Admit(std::move(request), &index)) return answer;
    const std::string backing = Self()->Backing(path);
    const int result =
        (file ? ::ftruncate(static_cast<int>(file->fh), size) : ::truncate(backing.c_str(), size)) == 0 ? 0 : Errno();
    Self()->Finish(index, result, file ? NodeOfHandle(file->fh) : NodeOf(backing));
    return result;
  }

  static int Chmod(const char* path, mode_t mode, fuse_file_info* /*file*/) {
    if (Gone()) return -ENOTCONN;
    return ::chmod(Self()->Backing(path).c_str(), mode) == 0 ? 0 : Errno();
  }

  static int Chown(const char* path, uid_t user, gid_t group, fuse_file_info* /*file*/) {
    if (Gone()) return -ENOTCONN;
    return ::lchown(Self()->Backing(path).c_str(), user, group) == 0 ? 0 : Errno();
  }

  static int Utimens(const char* path, const timespec times[2], fuse_file_info* /*file*/) {
    if (Gone()) return -ENOTCONN;
    return ::utimensat(AT_FDCWD, Self()->Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Errno();
  }

  static int StatFs(const char* /*path*/, struct statvfs* info) {
    if (Gone()) return -ENOTCONN;
    return ::statvfs(Self()->backing_.c_str(), info) == 0 ? 0 : Errno();
  }

  static int Access(const char* path, int mode) {
    if (Gone()) return -ENOTCONN;
    return ::access(Self()->Backing(path).c_str(), mode) == 0 ? 0 : Errno();
  }

  static int ReadLink(const char* path, char* buffer, size_t size) {
    if (Gone()) return -ENOTCONN;
    // readlink does not end the string with a NUL, so one byte is kept for the terminator that
    // FUSE expects.
    const ssize_t count = ::readlink(Self()->Backing(path).c_str(), buffer, size - 1);
    if (count < 0) return Errno();
    buffer[count] = '\0';
    return 0;
  }

  // Only these callbacks are filled in. The recorded ones go through Admit, and the rest check
  // Gone.
  static fuse_operations Table() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.mkdir = Mkdir;
    ops.unlink = Unlink;
    ops.rmdir = Rmdir;
    ops.rename = Rename;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = Fsync;
    ops.fsyncdir = FsyncDir;
    ops.truncate = Truncate;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.utimens = Utimens;
    ops.statfs = StatFs;
    ops.access = Access;
    ops.readlink = ReadLink;
    return ops;
  }
};

// On any failure, `problem_` explains why and `fuse_` stays null, so Unmount and the destructor do
// nothing.
FailingCard::FailingCard(std::string backing, std::string mountPoint, Fault fault)
    : backing_(std::move(backing)), mountPoint_(std::move(mountPoint)), fault_(fault) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    problem_ = "no usable /dev/fuse";
    return;
  }
  // Built once. libfuse keeps a copy of the table, and every card shares it.
  static const fuse_operations kOps = Calls::Table();
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  (void)fuse_opt_add_arg(&args, "failing-card");
  (void)fuse_opt_add_arg(&args, "-o");
  (void)fuse_opt_add_arg(&args, "fsname=failingcard,subtype=failingcard");
  // Passing `this` here is what later makes Self return this card.
  fuse_ = fuse_new(&args, &kOps, sizeof kOps, this);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr) {
    problem_ = "libfuse3 could not make the file system";
    return;
  }
  if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    problem_ = "the card could not be mounted (FUSE needs the right to mount)";
    return;
  }
  // libfuse's fuse_loop serves requests on one thread. The mutex still guards the log, because the
  // test's thread reads it through Requests.
  loop_ = std::thread([f = fuse_] { (void)fuse_loop(f); });
}

FailingCard::~FailingCard() { Unmount(); }

// The mount point is examined before exiting, while the card still answers, to learn its device
// number. The minor part of that number names the connection under /sys/fs/fuse/connections.
void FailingCard::Unmount() {
  if (fuse_ == nullptr) return;
  struct stat info {};
  const bool known = ::stat(mountPoint_.c_str(), &info) == 0;
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  // The serving thread ends once the kernel ends the connection; should anything still hold
  // the card, the connection is aborted, as when a driver is killed.
  if (known) {
    char abort[96];
    std::snprintf(abort, sizeof abort, "/sys/fs/fuse/connections/%u/abort", ::minor(info.st_dev));
    // Waits up to 100 × 20 ms, two seconds, for the connection to end by itself before writing to
    // its abort file.
    for (int i = 0; i < 100 && ::access(abort, F_OK) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (FILE* control = std::fopen(abort, "w")) {
      std::fputs("1", control);
      std::fclose(control);
    }
  }
  // Joining before fuse_destroy ensures the serving thread no longer uses the handle.
  loop_.join();
  fuse_destroy(fuse_);
  fuse_ = nullptr;
}

// Returns a copy under the lock, so the caller can read it while requests still arrive.
std::vector<FailingCard::Request> FailingCard::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FailingCard::FaultFired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

}  // namespace property
