// Test support: a FAT file system in an image file, mounted through FUSE (fusefat) for the
// object's lifetime. With Trace::Requests the driver runs in the foreground with its debug
// output in a file, which lists every request the kernel passed to it ("opcode: FSYNC",
// with the node it was for); the node of a file or folder is its st_ino on the mount.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

class FatImage {
 public:
  enum class Trace { None, Requests };

  explicit FatImage(const std::string& folder, Trace trace = Trace::None)
      : image_(folder + "/card.img"), mount_(folder + "/mnt"), log_(folder + "/driver.log") {
    const std::string make = "truncate -s 32M '" + image_ + "' && mkfs.vfat -n CARD '" + image_ + "' >/dev/null";
    if (std::system(make.c_str()) != 0 || ::mkdir(mount_.c_str(), 0755) != 0) return;
    if (trace == Trace::None) {
      const std::string mount = "fusefat -o rw+ '" + image_ + "' '" + mount_ + "' >/dev/null 2>&1";
      mounted_ = std::system(mount.c_str()) == 0;
      return;
    }
    StartTracedDriver();
  }
  FatImage(const FatImage&) = delete;
  FatImage& operator=(const FatImage&) = delete;
  ~FatImage() { Unmount(); }

  bool mounted() const { return mounted_; }
  const std::string& path() const { return mount_; }

  // Unmounts the card and, for a traced one, waits (bounded) for its driver to end, so
  // that its log is complete. The driver's log, or "" when it was not traced.
  std::string Unmount() {
    if (mounted_) (void)::umount2(mount_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (driver_ > 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (::waitpid(driver_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
          (void)::kill(driver_, SIGKILL);
          (void)::waitpid(driver_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      driver_ = -1;
    }
    std::string text;
    return ReadFileBytes(log_, &text) ? text : std::string();
  }

 private:
  // Starts `fusefat -d` (single-threaded, so its log reads in order) and waits, bounded,
  // until its file system stands at the mount point.
  void StartTracedDriver() {
    struct stat before {};
    if (::stat(mount_.c_str(), &before) != 0) return;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return;
    (void)::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    (void)::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    (void)::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
    std::string program = "fusefat", debug = "-d", single = "-s", option = "-o", mode = "rw+";
    char* argv[] = {program.data(), debug.data(), single.data(), option.data(), mode.data(),
                    image_.data(),  mount_.data(), nullptr};
    const int spawned = ::posix_spawnp(&driver_, "fusefat", &actions, nullptr, argv, environ);
    (void)::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      driver_ = -1;
      return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(driver_, nullptr, WNOHANG) != 0) {
        driver_ = -1;  // it ended without mounting
        return;
      }
      struct stat now {};
      if (::stat(mount_.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
        mounted_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string image_;
  std::string mount_;
  std::string log_;
  pid_t driver_ = -1;
  bool mounted_ = false;
};
