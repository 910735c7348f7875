// What the fuzz targets that need the application share: the main dialog brought up once
// per process on the offscreen platform, and an in-memory file the parsers can open by name.
#pragma once

#include <string_view>

#include "platform/core/cstring.h"
#include "tests/fuzz/fuzz_check.h"

class CTarvelloDlg;

// The main dialog with its window made (modeless, as the tests make it) on a windowing system on
// Qt's offscreen platform. The first call, from LLVMFuzzerInitialize, brings both up on the
// calling thread, which becomes the user-interface thread; both live until the process
// ends, so a run never pays for them.
CTarvelloDlg& FuzzDialog();

// Handles what the run left queued for the user-interface thread (the log pane's own
// updates), so that nothing piles up from one run to the next. Call at the end of a run.
void FinishRun();

// The bytes of one run as a file with a name, kept in memory (memfd), so that writing the
// input costs no disk access. One per process.
class MemoryFile {
 public:
  MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  // Replaces the whole content with `bytes`. Aborts (a failed check) when it cannot.
  void Write(std::string_view bytes);
  // A name under which the content opens from its start: /proc/self/fd/N.
  const CString& Path() const { return path_; }

 private:
  int fd_ = -1;
  CString path_;
};
