// The receiving state of one transfer, kept once for both transports: the reply's head as
// read so far, the body written into the card file and counted, the body's lowest pace,
// the progress notifications, and why the transfer was stopped, if it was. A transport
// feeds it what its HTTP library reports, asks it between steps whether to go on, and
// takes the download's result from it. Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/win_types.h"
#include "platform/net/download_limits.h"
#include "platform/net/http_reply.h"
#include "platform/net/progress_throttle.h"
#include "platform/net/url_download.h"

class CardFile;

namespace download {

class ReceiveState {
 public:
  using Clock = std::chrono::steady_clock;

  // A transfer into `card` (created, empty), notifying `callback` (may be null), started
  // while `owner` was the main window (null: none).
  ReceiveState(CardFile* card, IBindStatusCallback* callback, HWND owner);
  ReceiveState(const ReceiveState&) = delete;
  ReceiveState& operator=(const ReceiveState&) = delete;

  // One header line of a reply, its line end may be included (see ReadHeaderLine).
  HeaderLine ReadHeaderLine(std::string_view line) { return download::ReadHeaderLine(line, &reply_); }
  // The latest reply's headers as read so far.
  [[nodiscard]] const Reply& reply() const { return reply_; }

  // The final reply's head has ended at `now`. True when its body is wanted: the reply is
  // usable, and from here on the body keeps its lowest pace. False refuses it (the
  // transport ends the transfer; Result() then says why).
  [[nodiscard]] bool FinalHeadEnded(Clock::time_point now);

  // The next piece of the final reply's body, written into the card file and counted.
  // False when the write failed (the transport ends the transfer; WriteFailure() says
  // how).
  [[nodiscard]] bool ReceiveBody(const char* data, std::size_t size);

  // Asked between the transport's steps, at `now`, while `arriving` bytes of the body have
  // come from the network but not yet through ReceiveBody (a read still under way): false
  // when the transfer must stop (StopAsked, the body fell below its lowest pace, or the
  // callback answered a progress notification with E_ABORT). Sends the throttled progress
  // notifications once the body has started, the arriving bytes counted (up to the body's
  // length). Before the body the callback is not asked: only StopAsked can end the
  // transfer then, and it does in every state (connecting, waiting for the head).
  [[nodiscard]] bool KeepGoing(Clock::time_point now, std::int64_t arriving = 0);

  // Whether a stop was asked for (ShouldStop: the caller's own stop, a stop of the
  // process, the window gone), which then is the transfer's end (StopResult: E_ABORT). For
  // a transport's own wait loop too, where its library calls nothing of ours.
  [[nodiscard]] bool StopAsked();

  // The transport ended the transfer at one of its own time limits (nothing arrived for
  // too long, the head did not come whole in time).
  void TimedOut() { stop_ = Stop::TimedOut; }

  [[nodiscard]] std::int64_t received() const { return received_; }

  // The result of a transfer that ran to its end or whose reply was refused: the final
  // reply and the count of its body decide (FinishedTransferResult).
  [[nodiscard]] HRESULT Result() const { return FinishedTransferResult(reply_, received_); }
  // The result of a transfer ended because ReceiveBody answered false.
  [[nodiscard]] HRESULT WriteFailure() const;
  // The result of a transfer ended because KeepGoing answered false or TimedOut was
  // called: INET_E_CONNECTION_TIMEOUT for a time limit or the lowest pace, else E_ABORT.
  [[nodiscard]] HRESULT StopResult() const;

  // Tells a user who asked for causes why the download of `url` failed with `result`: what
  // this state saw of the server's reply, else `transportReason`, the transport's own words
  // for what failed on the way to a reply (no connection, a time limit). Tells nothing for a
  // stop that was asked for, nor for a card-file failure, which the card writer tells.
  void ReportFailure(std::string_view url, HRESULT result, std::string_view transportReason) const;

 private:
  enum class Stop { None, Aborted, TimedOut };

  CardFile* card_;
  HWND owner_;
  ProgressThrottle progress_;
  Reply reply_;
  BodyPace pace_;
  bool bodyStarted_ = false;
  std::int64_t received_ = 0;
  std::int64_t counted_ = 0;  // the most bytes that KeepGoing has counted
  HRESULT writeError_ = S_OK;
  Stop stop_ = Stop::None;
};

}  // namespace download
