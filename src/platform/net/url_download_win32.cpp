// The transport of the URL download service on WinHTTP. The system calls live in
// http_transfer_win32.cpp; this file keeps the transport's contract in our own types: it
// feeds the final reply's head line by line and its body into the receiving state that
// both transports share, and turns how the transfer ended into the service's result.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/download_limits.h"
#include "platform/net/http_reply.h"
#include "platform/net/http_transfer_win32.h"
#include "platform/net/receive_state.h"
#include "platform/net/transport.h"

namespace {

class CardReceiver final : public winhttp::Receiver {
 public:
  CardReceiver(CardFile* card, IBindStatusCallback* callback, HWND owner) : state_(card, callback, owner) {}

  bool OnHead(std::string_view head) override {
    for (size_t start = 0; start < head.size();) {
      size_t end = head.find('\n', start);
      end = end == std::string_view::npos ? head.size() : end + 1;
      (void)state_.ReadHeaderLine(head.substr(start, end - start));
      start = end;
    }
    // Only the final reply reaches here (redirects are followed before): its headers
    // decide, and an unusable one is refused before its body is waited for.
    return state_.FinalHeadEnded(std::chrono::steady_clock::now());
  }

  std::int64_t BodyLength() const override { return state_.reply().length; }

  bool OnBody(const char* data, std::size_t size) override { return state_.ReceiveBody(data, size); }

  bool Continue(std::int64_t arriving, std::chrono::steady_clock::time_point asOf) override {
    return state_.KeepGoing(asOf, arriving);
  }

  // The service's result for a transfer that ended with `outcome`.
  HRESULT ResultOf(winhttp::Outcome outcome) const {
    switch (outcome) {
      case winhttp::Outcome::Finished:
      case winhttp::Outcome::HeadRefused:
        // WinHTTP ends a body that is shorter than its Content-Length as if it were
        // whole: the count decides.
        return state_.Result();
      case winhttp::Outcome::BodyRefused:
        return state_.WriteFailure();
      case winhttp::Outcome::Stopped:
        return state_.StopResult();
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

  // Tells a user who asked for causes why the download of `url` failed with `result`.
  void ReportFailure(std::string_view url, HRESULT result, winhttp::Outcome outcome) const {
    state_.ReportFailure(url, result, ReasonOf(outcome));
  }

 private:
  // What failed on the way to a reply, in words.
  static std::string_view ReasonOf(winhttp::Outcome outcome) {
    switch (outcome) {
      case winhttp::Outcome::TimedOut:
        return "no whole reply within the time limit";
      case winhttp::Outcome::CannotConnect:
        return "could not connect to the server";
      case winhttp::Outcome::InvalidUrl:
        return "the URL is not one the system can fetch";
      case winhttp::Outcome::OutOfMemory:
        return "out of memory";
      case winhttp::Outcome::RedirectRefused:
        return "a redirect that is not followed (not to http or https, or too many)";
      default:
        return {};
    }
  }

  download::ReceiveState state_;
};

}  // namespace

HRESULT download::RunTransfer(const std::string& requestUrl, HWND owner, IBindStatusCallback* callback,
                              CardFile* card) {
  CardReceiver receiver(card, callback, owner);
  const winhttp::Limits limits{download::ConnectLimit(), download::StallLimit(), download::HeadLimit(),
                               static_cast<std::size_t>(download::kLargestHead)};
  const winhttp::Outcome outcome = winhttp::Fetch(requestUrl, limits, &receiver);
  const HRESULT result = receiver.ResultOf(outcome);
  if (result < 0) receiver.ReportFailure(requestUrl, result, outcome);
  return result;
}
