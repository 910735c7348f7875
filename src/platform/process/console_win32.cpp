#include "platform/process/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "platform/process/stop_signals.h"

void UseExactStandardStreams() {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  // Only a console has a code page; for a pipe or a file this fails and changes nothing.
  if (IsTerminal(stdout) || IsTerminal(stderr)) (void)SetConsoleOutputCP(CP_UTF8);
}

namespace {

// Whether `stream` has a handle to write to: the system's standard handle names an open
// object (a console, a pipe, a file, the null device) and the C library's stream is bound
// to one. A window-subsystem program started without redirection has neither.
bool HasUsableHandle(std::FILE* stream, DWORD which) {
  HANDLE system = GetStdHandle(which);
  if (system == nullptr || system == INVALID_HANDLE_VALUE) return false;
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return false;
  const std::intptr_t bound = _get_osfhandle(descriptor);
  // -2: the C library's mark of a standard stream that has no handle.
  if (bound == -1 || bound == -2) return false;
  SetLastError(NO_ERROR);
  return GetFileType(system) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// The console of the process that started this one, attached to at the first call; null
// when there is none. Access is denied when this process has a console already (one that
// the system gave it with its parent's, as Wine does): that one is written to then.
HANDLE ParentConsole() {
  static const HANDLE console = []() -> HANDLE {
    // Fails when the parent has no console (Explorer, a desktop shortcut).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    return screen == INVALID_HANDLE_VALUE ? nullptr : screen;
  }();
  return console;
}

// Shows UTF-8 text on a console as characters, so that no code page of the console (which
// the user's Command Prompt keeps after this program has ended) needs changing.
void WriteToConsole(HANDLE console, std::string_view text) {
  if (text.empty()) return;
  const int length = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength > 0 ? wideLength : 0), L'\0');
  if (wideLength > 0) (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wideLength);
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    std::size_t chunk = std::min<std::size_t>(wide.size() - done, 16384);
    // A pair of surrogates is never split between two writes.
    if (chunk > 1 && done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
    if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

void WriteStandardText(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  if (HasUsableHandle(file, stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
    (void)std::fwrite(text.data(), 1, text.size(), file);
    (void)std::fflush(file);
    return;
  }
  if (HANDLE console = ParentConsole(); console != nullptr) WriteToConsole(console, text);
}

bool IsTerminal(std::FILE* stream) {
  // _isatty is also true for the NUL device; a console handle answers GetConsoleMode.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

namespace {

// How often the watch looks at the pipe: the system tells of a closed reader only when asked.
constexpr DWORD kWatchIntervalMilliseconds = 100;

// What the system reports of one end of a pipe (its "local information"); only the state
// is read. The layout is the system's.
struct PipeEndInformation {
  ULONG type;
  ULONG configuration;
  ULONG maximumInstances;
  ULONG currentInstances;
  ULONG inboundQuota;
  ULONG readDataAvailable;
  ULONG outboundQuota;
  ULONG writeQuotaAvailable;
  ULONG state;
  ULONG end;
};
// The states that mean that nobody reads this end any more: the other end closed, or the
// pipe's server took the connection down.
constexpr ULONG kPipeDisconnected = 1;
constexpr ULONG kPipeClosing = 4;

using QueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

// Whether a pipe still has its reader; Unknown when it cannot be told (the handle lacks the
// right to read the pipe's attributes, or is no pipe after all).
enum class PipeReader { Present, Gone, Unknown };

PipeReader ReaderOf(QueryInformationFileFn query, HANDLE pipe) {
  PipeEndInformation info{};
  IO_STATUS_BLOCK status{};
  if (query(pipe, &status, &info, sizeof info, FilePipeLocalInformation) < 0) return PipeReader::Unknown;
  return info.state == kPipeClosing || info.state == kPipeDisconnected ? PipeReader::Gone : PipeReader::Present;
}

}  // namespace

// One thread that asks for the state of standard output's pipe every so often, waiting on an
// event in between that the watch's end sets. A console is not watched (its window closing
// is a control event), nor a file or the null device. A query may wait behind a write that a
// full pipe holds up (both go through the one synchronous handle); that write's own failure
// then tells of a reader gone.
struct StandardOutputWatch::Impl {
  // Its own handle of standard output, so that the one watched stays the same pipe.
  HANDLE output = nullptr;
  HANDLE stop = nullptr;
  QueryInformationFileFn query = nullptr;
  std::thread watcher;

  void Watch() const {
    for (;;) {
      switch (ReaderOf(query, output)) {
        case PipeReader::Present:
          break;
        case PipeReader::Gone:
          RequestStop(StopCause::BrokenOutput);
          return;
        case PipeReader::Unknown:
          return;
      }
      if (WaitForSingleObject(stop, kWatchIntervalMilliseconds) != WAIT_TIMEOUT) return;
    }
  }

  void CloseAll() {
    for (HANDLE* handle : {&output, &stop}) {
      if (*handle != nullptr) (void)CloseHandle(*handle);
      *handle = nullptr;
    }
  }
};

StandardOutputWatch::StandardOutputWatch() : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_PIPE) return;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return;
  w.query = reinterpret_cast<QueryInformationFileFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
  if (w.query == nullptr) return;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, output, self, &w.output, 0, FALSE, DUPLICATE_SAME_ACCESS)) w.output = nullptr;
  w.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A pipe whose state cannot be read (a write end opened without the right to read its
  // attributes) is left to its next write.
  if (w.output == nullptr || w.stop == nullptr || ReaderOf(w.query, w.output) == PipeReader::Unknown) {
    w.CloseAll();
    return;
  }
  try {
    w.watcher = std::thread([&w] { w.Watch(); });
  } catch (const std::system_error&) {
    w.CloseAll();
  }
}

StandardOutputWatch::~StandardOutputWatch() {
  Impl& w = *impl_;
  if (w.watcher.joinable()) {
    (void)SetEvent(w.stop);
    w.watcher.join();
  }
  w.CloseAll();
}
