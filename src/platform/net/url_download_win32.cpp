// The transport of the URL download service on WinHTTP. The system calls live in
// http_transfer_win32.cpp; this file keeps the transport's contract in our own types: it
// reads the final reply's head line by line with the same code as the libcurl transport,
// writes the body into the card file, counts it against the length the reply gave, and
// turns how the transfer ended into the service's result.
#include "platform/net/download_request.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/card_file.h"
#include "platform/net/http_transfer_win32.h"

namespace {

constexpr bool Failed(HRESULT result) { return result < 0; }

class CardReceiver final : public winhttp::Receiver {
 public:
  CardReceiver(CardFile* card, IBindStatusCallback* callback, HWND owner)
      : card_(card), owner_(owner), progress_(callback) {}

  bool OnHead(std::string_view head) override {
    for (size_t start = 0; start < head.size();) {
      size_t end = head.find('\n', start);
      end = end == std::string_view::npos ? head.size() : end + 1;
      (void)download::ReadHeaderLine(head.substr(start, end - start), &reply_);
      start = end;
    }
    // Only the final reply reaches here (redirects are followed before): its headers
    // decide, and an unusable one is refused before its body is waited for.
    if (!download::IsUsable(reply_)) return false;
    pace_.Start(std::chrono::steady_clock::now(), 0);
    return true;
  }

  bool OnBody(const char* data, std::size_t size) override {
    bodyStarted_ = true;
    const HRESULT written = card_->Write(data, size);
    if (Failed(written)) {
      writeError_ = written;
      return false;
    }
    received_ += static_cast<std::int64_t>(size);
    return true;
  }

  bool Continue() override {
    if (download::ShouldStop(owner_)) return false;
    // A body at a trickle holds the stall limit off: its lowest pace ends it.
    if (pace_.TooSlow(std::chrono::steady_clock::now(), received_)) {
      tooSlow_ = true;
      return false;
    }
    return !bodyStarted_ || progress_.Notify(received_, reply_.length > 0 ? reply_.length : 0) != E_ABORT;
  }

  // The service's result for a transfer that ended with `outcome`.
  HRESULT ResultOf(winhttp::Outcome outcome) const {
    switch (outcome) {
      case winhttp::Outcome::Finished:
      case winhttp::Outcome::HeadRefused:
        // WinHTTP ends a body that is shorter than its Content-Length as if it were
        // whole: the count decides.
        return download::FinishedTransferResult(reply_, received_);
      case winhttp::Outcome::BodyRefused:
        return Failed(writeError_) ? writeError_ : STG_E_WRITEFAULT;
      case winhttp::Outcome::Stopped:
        return tooSlow_ ? INET_E_CONNECTION_TIMEOUT : E_ABORT;
      case winhttp::Outcome::TimedOut:
        return INET_E_CONNECTION_TIMEOUT;
      case winhttp::Outcome::CannotConnect:
        return INET_E_CANNOT_CONNECT;
      case winhttp::Outcome::InvalidUrl:
        return INET_E_INVALID_URL;
      case winhttp::Outcome::OutOfMemory:
        return E_OUTOFMEMORY;
      case winhttp::Outcome::RedirectRefused:
      case winhttp::Outcome::Failed:
        break;
    }
    return INET_E_DOWNLOAD_FAILURE;
  }

 private:
  CardFile* card_;
  HWND owner_;
  download::ProgressThrottle progress_;
  download::Reply reply_;
  download::BodyPace pace_;
  bool tooSlow_ = false;
  bool bodyStarted_ = false;
  std::int64_t received_ = 0;
  HRESULT writeError_ = S_OK;
};

}  // namespace

HRESULT download::RunTransfer(const std::string& requestUrl, HWND owner, IBindStatusCallback* callback,
                              CardFile* card) {
  CardReceiver receiver(card, callback, owner);
  const winhttp::Limits limits{download::ConnectLimit(), download::StallLimit(), download::HeadLimit(),
                               static_cast<std::size_t>(download::kLargestHead)};
  return receiver.ResultOf(winhttp::Fetch(requestUrl, limits, &receiver));
}
