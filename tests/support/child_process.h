// Test support: one of our programs started as a child process, the way a user's shell
// starts it, with its output collected as it arrives. Standard input is the null device;
// standard output is a pipe or a pseudo-terminal, standard error a pipe. The child starts
// with every signal at its default action and none blocked (unless the options say
// otherwise), whatever the test process itself has set. Nothing here waits without bound:
// every wait takes a limit, and a child still running when the object goes is killed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ChildOptions {
  // SharedTerminal: standard output and standard error are one pseudo-terminal, as in an
  // interactive shell; what both write arrives in out(), in the order written.
  enum class Output { Pipe, Terminal, SharedTerminal };

  std::string program;
  std::vector<std::string> arguments;
  // The child's current directory.
  std::string directory;
  // Set in, or taken out of, the test process's environment for the child.
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> unsetEnvironment;
  // A Terminal is a pseudo-terminal that passes bytes unchanged (no "\n" to "\r\n").
  // POSIX only: on Windows a child asked for one does not start (ok() is false).
  Output standardOutput = Output::Pipe;
  // Blocked when the child starts, as a launcher may leave them. POSIX only.
  std::vector<int> blockedSignals;
};

class ChildProcess {
 public:
  // Starts the child; ok() tells whether it runs.
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that still runs (SIGKILL; TerminateProcess on Windows) and reaps it.
  ~ChildProcess();

  [[nodiscard]] bool ok() const;
  // Sends signal `number` (POSIX; false on Windows, which has no signals).
  [[nodiscard]] bool Signal(int number) const;
  // Closes the test's end of the child's standard output: its next write there fails.
  void CloseOutput();

  // Collects output for up to `limit`, returning as soon as the child has ended. True
  // while the child still runs.
  bool Pump(std::chrono::milliseconds limit);
  // Waits up to `limit` for the child to end, collecting its output. False when it is
  // still running then.
  [[nodiscard]] bool WaitForExit(std::chrono::milliseconds limit);

  // After WaitForExit: how the child ended.
  [[nodiscard]] bool Exited() const;
  [[nodiscard]] int ExitCode() const;
  // The signal that ended the child, 0 when it was not ended by one.
  [[nodiscard]] int TermSignal() const;
  // A short account of how it ended ("exit 1", "signal 15", "running"), for messages.
  [[nodiscard]] std::string Describe() const;

  // Everything collected so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // The system's side: the process and the test's ends of its streams.
  struct Native;
  std::unique_ptr<Native> native_;
  std::string out_;
  std::string err_;
};
