// The receiving state of one transfer (see receive_state.h).
#include "platform/net/receive_state.h"

#include <string>

#include "platform/core/diagnostics.h"
#include "platform/files/card_file.h"

namespace download {

ReceiveState::ReceiveState(CardFile* card, IBindStatusCallback* callback, HWND owner)
    : card_(card), owner_(owner), progress_(callback) {}

bool ReceiveState::FinalHeadEnded(Clock::time_point now) {
  // An unusable reply stops here rather than have its body taken in for nothing.
  if (!IsUsable(reply_)) return false;
  pace_.Start(now, received_);
  return true;
}

bool ReceiveState::ReceiveBody(const char* data, std::size_t size) {
  bodyStarted_ = true;
  const HRESULT written = card_->Write(data, size);
  if (written < 0) {
    writeError_ = written;
    return false;
  }
  received_ += static_cast<std::int64_t>(size);
  return true;
}

bool ReceiveState::StopAsked() {
  if (!ShouldStop(owner_)) return false;
  stop_ = Stop::Aborted;
  return true;
}

bool ReceiveState::KeepGoing(Clock::time_point now, std::int64_t arriving) {
  if (StopAsked()) return false;
  // Bytes counted on their way may include some past the body's end, held by the system
  // for later: the count never passes the length nor goes back.
  std::int64_t arrived = received_ + (arriving > 0 ? arriving : 0);
  if (reply_.length >= 0 && arrived > reply_.length) arrived = reply_.length;
  if (arrived < counted_) arrived = counted_;
  counted_ = arrived;
  // A body at a trickle holds the stall limit off: its lowest pace ends it.
  if (pace_.TooSlow(now, arrived)) {
    stop_ = Stop::TimedOut;
    return false;
  }
  if ((bodyStarted_ || arriving > 0) &&
      progress_.Notify(arrived, reply_.length > 0 ? reply_.length : 0) == E_ABORT) {
    stop_ = Stop::Aborted;
    return false;
  }
  return true;
}

HRESULT ReceiveState::WriteFailure() const { return writeError_ < 0 ? writeError_ : STG_E_WRITEFAULT; }

HRESULT ReceiveState::StopResult() const { return stop_ == Stop::TimedOut ? INET_E_CONNECTION_TIMEOUT : E_ABORT; }

void ReceiveState::ReportFailure(std::string_view url, HRESULT result, std::string_view transportReason) const {
  if (result >= 0 || !DiagnosticsWanted()) return;
  if (writeError_ < 0 || (result == E_ABORT && stop_ != Stop::TimedOut)) return;
  std::string reason;
  if (stop_ == Stop::TimedOut && reply_.headersEnded && IsFinal(reply_)) {
    reason = "the body came slower than the lowest pace, or stopped (" + std::to_string(received_) + " bytes came)";
  } else if (stop_ == Stop::TimedOut) {
    reason = "no whole reply within the time limit";
  } else if (reply_.status != 0 && reply_.headersEnded && !IsUsable(reply_)) {
    reason = "the server answered HTTP " + std::to_string(reply_.status);
    if (IsFinal(reply_)) reason += ", a reply that is not the file as it is (an encoding, a length or a field line ruled it out)";
  } else if (reply_.status != 0 && reply_.length >= 0 && received_ != reply_.length) {
    reason = "the body ended after " + std::to_string(received_) + " of " + std::to_string(reply_.length) + " bytes";
  } else if (!transportReason.empty()) {
    reason = std::string(transportReason);
  } else {
    reason = "the reply was cut short or malformed";
  }
  ReportDownloadFailure(url, reason);
}

}  // namespace download
