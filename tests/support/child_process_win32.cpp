// ChildProcess on Windows: CreateProcessW with its standard output and error on pipes that a
// thread each drains into memory, standard input on the null device.
#include "tests/support/child_process.h"

#include <pthread.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <mutex>
#include <thread>

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  (void)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument quoted the way the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring* line, const std::wstring& argument) {
  if (!line->empty()) line->push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line->append(argument);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the quote escaped.
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towupper(x) == towupper(y); });
}

// The test process's environment with the options' changes, as CreateProcessW takes it.
std::wstring EnvironmentBlock(const ChildOptions& options) {
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\dir" start with '='; their name runs to the next one.
    std::wstring_view name = text.substr(0, text.find(L'=', 1));
    bool replaced = std::any_of(options.unsetEnvironment.begin(), options.unsetEnvironment.end(),
                                [&](const std::string& n) { return SameName(Wide(n), name); }) ||
                    std::any_of(options.environment.begin(), options.environment.end(),
                                [&](const auto& pair) { return SameName(Wide(pair.first), name); });
    if (replaced) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  if (current != nullptr) FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : options.environment) {
    block.append(Wide(name + "=" + value));
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

struct ChildProcess::Native {
  Handle process;
  Handle outRead;
  Handle errRead;
  std::thread outReader;
  std::thread errReader;
  std::mutex mutex;  // guards the two texts below while the readers run
  std::string outText;
  std::string errText;
  bool ended = false;
  DWORD exitCode = 0;

  // Takes everything the pipe delivers until its writer's end is closed.
  void Drain(HANDLE pipe, std::string* sink) {
    std::array<char, 4096> chunk;
    DWORD n = 0;
    while (ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      sink->append(chunk.data(), n);
    }
  }

  void JoinReaders() {
    if (outReader.joinable()) outReader.join();
    if (errReader.joinable()) errReader.join();
  }
};

ChildProcess::ChildProcess(const ChildOptions& options) : native_(std::make_unique<Native>()) {
  if (options.standardOutput != ChildOptions::Output::Pipe) return;
  Native& n = *native_;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outWrite;
  Handle errWrite;
  if (!CreatePipe(n.outRead.out(), outWrite.out(), &inherit, 0) ||
      !CreatePipe(n.errRead.out(), errWrite.out(), &inherit, 0))
    return;
  // The test's ends stay in the test.
  (void)SetHandleInformation(n.outRead.get(), HANDLE_FLAG_INHERIT, 0);
  (void)SetHandleInformation(n.errRead.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                         nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();

  std::wstring line;
  AppendQuoted(&line, Wide(options.program));
  for (const std::string& argument : options.arguments) AppendQuoted(&line, Wide(argument));
  std::wstring environment = EnvironmentBlock(options);
  std::wstring program = Wide(options.program);
  std::wstring directory = Wide(options.directory);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &info))
    return;
  CloseHandle(info.hThread);
  n.process.reset(info.hProcess);
  // Only the child holds the write ends now, so each pipe ends when the child does.
  outWrite.reset();
  errWrite.reset();
  n.outReader = std::thread([&n] { n.Drain(n.outRead.get(), &n.outText); });
  n.errReader = std::thread([&n] { n.Drain(n.errRead.get(), &n.errText); });
}

ChildProcess::~ChildProcess() {
  Native& n = *native_;
  if (n.process.get() != nullptr && !n.ended) {
    (void)TerminateProcess(n.process.get(), 1);
    (void)WaitForSingleObject(n.process.get(), 10000);
  }
  n.JoinReaders();
}

bool ChildProcess::ok() const { return native_->process.get() != nullptr; }

bool ChildProcess::Signal(int /*number*/) const { return false; }

void ChildProcess::CloseOutput() {
  // The reader thread holds the handle while it reads; cancelling its read ends it, and
  // closing our end makes the child's next write fail.
  Native& n = *native_;
  if (n.outReader.joinable()) {
    // std::thread runs on winpthreads here: its native handle is a pthread_t.
    (void)CancelSynchronousIo(static_cast<HANDLE>(pthread_gethandle(n.outReader.native_handle())));
  }
  n.outRead.reset();
}

bool ChildProcess::Pump(std::chrono::milliseconds limit) {
  Native& n = *native_;
  if (n.process.get() == nullptr || n.ended) return false;
  DWORD wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0));
  bool exited = WaitForSingleObject(n.process.get(), wait) == WAIT_OBJECT_0;
  if (exited) {
    n.ended = true;
    (void)GetExitCodeProcess(n.process.get(), &n.exitCode);
    // The child's end closes both pipes (unless a process it started still holds them).
    n.JoinReaders();
  }
  std::lock_guard<std::mutex> lock(n.mutex);
  out_ = n.outText;
  err_ = n.errText;
  return !exited;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  (void)Pump(limit);
  return native_->ended;
}

bool ChildProcess::Exited() const { return native_->ended; }

int ChildProcess::ExitCode() const { return Exited() ? static_cast<int>(native_->exitCode) : -1; }

int ChildProcess::TermSignal() const { return 0; }

std::string ChildProcess::Describe() const {
  if (!native_->ended) return "running";
  return "exit " + std::to_string(native_->exitCode);
}
