// The URL download service: fetches what a URL names into a local file and reports
// progress to a status callback while it runs.
#pragma once

#include <atomic>
#include <memory>

#include "platform/core/win_types.h"

// Interface identifiers and the opaque types of the callback's methods. Nothing in this
// platform hands out bindings, storage or format records: the pointers are always null.
struct GUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
using IID = GUID;
using REFIID = const IID&;
struct IBinding;
struct BINDINFO;
struct FORMATETC;
struct STGMEDIUM;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// What the service tells the caller while a download runs. Only OnProgress carries
// anything here; the service ignores the answers of the other methods.
class IBindStatusCallback : public IUnknown {
 public:
  virtual HRESULT OnStartBinding(DWORD reserved, IBinding* binding) = 0;
  virtual HRESULT GetPriority(LONG* priority) = 0;
  virtual HRESULT OnLowResource(DWORD reserved) = 0;
  // `progress` of `progressMax` bytes have arrived; `progressMax` is 0 while the total is
  // unknown. Counts beyond 32 bits are reported as 0xFFFFFFFF.
  virtual HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) = 0;
  virtual HRESULT OnStopBinding(HRESULT result, LPCWSTR error) = 0;
  virtual HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) = 0;
  virtual HRESULT OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) = 0;

 protected:
  ~IBindStatusCallback() = default;
};

// Status codes of OnProgress.
constexpr ULONG BINDSTATUS_CONNECTING = 2;
constexpr ULONG BINDSTATUS_BEGINDOWNLOADDATA = 4;
constexpr ULONG BINDSTATUS_DOWNLOADINGDATA = 5;
constexpr ULONG BINDSTATUS_ENDDOWNLOADDATA = 6;

// Failure results of the service.
constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// Fetches `url` into the file at `localPath` and returns S_OK only when the whole body of
// a 200 (or 203) reply with complete headers, one valid length and no content encoding
// stands complete there; every other outcome is a failure code and leaves the file that
// was at `localPath` as it was. The whole body is what the Content-Length or the chunked
// framing promises; a body with neither ends with the connection (as old HTTP/1.0 servers
// send it) and is taken as it came. Returns when the transfer has ended. `caller` must be
// null and `reserved` 0. `callback`, when given, receives progress on the calling thread
// while the call runs and never after it has returned.
//
// URL: scheme://authority/path, http and https only (INET_E_INVALID_URL otherwise),
// redirects included (to http and https only). The authority is host[:port] as the
// application validated it and is sent as given; one that is empty or holds anything but
// letters, digits and "-._~:[]" (a user name with '@', white space, a separator, ...) is
// refused with INET_E_INVALID_URL. In the path, '\' is read as '/' and a run of separators
// as one, and every character outside the URL-safe set is percent-encoded as UTF-8, so no
// text in a file name can change the URL's structure ("?", "#" and "%" stay part of the
// path); text that is not valid UTF-16 is refused with INET_E_INVALID_URL. Both texts end
// at their first NUL: a caller holding counted text must refuse one that holds a NUL.
//
// Failures: E_INVALIDARG for bad arguments; INET_E_CANNOT_CONNECT when the server cannot
// be reached; INET_E_RESOURCE_NOT_FOUND for a reply of 404 or 410; INET_E_DOWNLOAD_FAILURE
// for a refused redirect and for any other final reply that is not a whole 200 or 203:
// another status (204 and 206 included), headers cut short, a Content-Length that is not
// one plain decimal number (two different values, or one too large for any file; the same
// value repeated is one length), a content encoding other than "identity" (none is asked
// for), a head beyond its size bounds (a line of 100 KiB or more, more than 300 KiB with
// the interim heads before it), a body cut short; INET_E_CONNECTION_TIMEOUT when the
// connection was not made, no byte arrived, the head was not whole or the body fell below
// its lowest pace, within its time limit (see SetDownloadTimeouts, SetDownloadPaceLimits);
// STG_E_MEDIUMFULL when
// the device is full and STG_E_WRITEFAULT for any other failure to write or to put the
// file in place (a missing destination folder included); E_ABORT when the download was
// stopped. No temporary file is left behind in any case.
//
// Local file: the body goes to a temporary file in the destination folder, is flushed to
// the device (file and folder) and is renamed over the old file only once complete (see
// CardFile). Temporaries of the same file that an earlier, killed run left are removed.
// The folders below the current directory are resolved beneath it: a symbolic link on the
// way fails the download (STG_E_WRITEFAULT). The new file gets the mode any new file gets
// under the process's umask; nothing changes a mode afterwards.
//
// Connections are kept for the process and reused by the next call on any thread (the
// manifest fetched on one thread and the files on another go over one connection); calls
// running at once on several threads each have a connection of their own. A request that
// an idle connection fails before any reply came (the server closed it, or sent bytes past
// the last body on it) is sent again on a new connection. A
// download started while the application's main window exists stops (E_ABORT) soon after
// that window is destroyed, and any download stops once a stop is requested
// (stop_signals.h).
//
// Progress: while the body arrives, OnProgress(received, Content-Length or 0,
// BINDSTATUS_DOWNLOADINGDATA, nullptr) at most once per 100 ms and not once the whole
// Content-Length has arrived; after success one last
// OnProgress(size, size, BINDSTATUS_ENDDOWNLOADDATA, nullptr) once the file is in place.
// A callback that answers E_ABORT while the body arrives stops the download (E_ABORT).
// The callback must not start another download on the same thread (E_FAIL if it does).
HRESULT URLDownloadToFileW(IUnknown* caller, LPCWSTR url, LPCWSTR localPath, DWORD reserved,
                           IBindStatusCallback* callback);

class CardFile;

// A stop that the caller of a download running on another thread can ask for. Once
// Request() is called the download stops (E_ABORT) within the service's check interval
// (50 ms or so), whatever it is doing: connecting, waiting for the head, or taking in the
// body. It must outlive the download it is given to. Any thread.
class DownloadStop {
 public:
  DownloadStop() = default;
  DownloadStop(const DownloadStop&) = delete;
  DownloadStop& operator=(const DownloadStop&) = delete;

  void Request() { requested_.store(true); }
  [[nodiscard]] bool Requested() const { return requested_.load(); }

 private:
  std::atomic<bool> requested_{false};
};

// The body part of URLDownloadToFileW, for callers that put files in place themselves (so
// that the next download can start while this file is made durable): on S_OK `*file`
// holds the whole body in its temporary beside `localPath`, not yet committed, and no
// final ENDDOWNLOADDATA notification has been sent. Every failure is as for
// URLDownloadToFileW and leaves nothing behind.
HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file);

// As above, and the download also stops (E_ABORT) once `stop` is requested; a stop
// requested before the call starts nothing.
HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file, const DownloadStop& stop);

// As URLDownloadToFileW with no callback, for a file that lives only while a run lasts
// (the manifest copy, deleted when the run ends): it replaces the old file only once whole,
// as there, but is not flushed to the device, since a power cut can cost nothing that
// matters and a slow card would make the user wait for it.
HRESULT URLDownloadToScratchFile(LPCWSTR url, LPCWSTR localPath);

// Time limits of the service, for the downloads started afterwards on any thread: the time
// a connection may take to be made, and the time a transfer may go without receiving a
// single byte once its request is on the way (checked every 50 ms or so). For tests and
// tools; the defaults are 15 s and 30 s.
void SetDownloadTimeouts(long connectMilliseconds, long stallMilliseconds);

// Pace limits of the service, for the downloads started afterwards on any thread: the time
// from a request going out until its reply's head has arrived whole (interim replies and
// all), and the fewest bytes of body that each window of `windowMilliseconds` must bring
// once the final reply's head is in. For tests and tools; the defaults are 30 s, and
// 30 KiB in each 30 s (1 KiB/s).
void SetDownloadPaceLimits(long headMilliseconds, long lowestBytes, long windowMilliseconds);

// For tests: replaces the check that stops a running download (normally "the main window
// that existed when the download started is gone"). `shouldAbort` is polled from the
// downloading thread at least every 100 ms while a download runs; when it returns true the
// download stops with E_ABORT. nullptr restores the normal check. A caller's DownloadStop
// holds either way. Any thread.
void SetDownloadAbortCheck(bool (*shouldAbort)());
