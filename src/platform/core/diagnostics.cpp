/*
 * Keeps the one process-wide sink in an atomic so that checking for it stays cheap, and builds
 * each cause's line only after DiagnosticsWanted says a sink is installed; ReportDiagnostic then
 * passes the finished line on under a lock.
 */
#include "platform/core/diagnostics.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Read on every report without a lock: the store releases and each load acquires.
std::atomic<DiagnosticSink> g_sink{nullptr};
std::mutex g_sinkMutex;
// strerror may answer from one buffer for every thread.
std::mutex g_errorTextMutex;

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) { g_sink.store(sink, std::memory_order_release); }

bool DiagnosticsWanted() { return g_sink.load(std::memory_order_acquire) != nullptr; }

void ReportDiagnostic(std::string_view line) {
  DiagnosticSink sink = g_sink.load(std::memory_order_acquire);
  // The sink loaded here is the one called, even if another is installed before the lock is taken.
  if (sink == nullptr) return;
  // Several transfers may fail at once; their lines must not interleave.
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  sink(line);
}

void ReportCardFailure(std::string_view path, std::string_view step, std::string_view reason) {
  if (!DiagnosticsWanted()) return;
  std::string line = "card file ";
  line.append(path).append(": ").append(step).append(" failed: ").append(reason);
  ReportDiagnostic(line);
}

void ReportCardFileProblem(std::string_view path, std::string_view problem) {
  if (!DiagnosticsWanted()) return;
  std::string line = "card file ";
  line.append(path).append(": ").append(problem);
  ReportDiagnostic(line);
}

void ReportManifestProblem(std::string_view manifest, long long line, std::string_view problem) {
  if (!DiagnosticsWanted()) return;
  std::string text = "manifest ";
  text.append(manifest);
  if (line > 0) text.append(", line ").append(std::to_string(line));
  text.append(": ").append(problem);
  ReportDiagnostic(text);
}

std::string FileInTheWay(std::string_view name) {
  std::string text = "a file named ";
  text.append(name).append(" is in the way");
  return text;
}

void ReportDownloadFailure(std::string_view url, std::string_view reason) {
  if (!DiagnosticsWanted()) return;
  std::string line = "download of ";
  line.append(url).append(" failed: ").append(reason);
  ReportDiagnostic(line);
}

std::string SystemErrorText(int errorNumber) {
  std::lock_guard<std::mutex> lock(g_errorTextMutex);
  const char* text = std::strerror(errorNumber);
  // A null answer falls back to the number itself, as in "error 42".
  return text != nullptr ? std::string(text) : "error " + std::to_string(errorNumber);
}
