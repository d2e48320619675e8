#include "web/dhis2_reading.h"

#include <exception>
#include <system_error>
#include <utility>

#include "commands/pull.h"

namespace census {

void Dhis2Reading::finish(WebAnswer answer) {
  const std::lock_guard<std::mutex> lock(mutex_);
  state_.answer = std::move(answer);
  state_.under_way = false;
  state_.finished = std::time(nullptr);
}

Dhis2Reading::State Dhis2Reading::state() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

bool Dhis2Reading::start(const Dhis2Mapping& mapping, const std::string& period,
                         const std::set<std::string>& states, std::time_t now) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_.under_way) return false;
    state_ = State{true, now, 0, mapping, period, {}};
  }
  WebPost request = dhis2Request(server_.address, "GET", pullTarget(mapping, period, states),
                                 server_.token, server_.ca_file, timeout_);
  try {
    // The worker before has ended (it was no longer under way): joined at once.
    worker_ = std::jthread([this, request = std::move(request)](std::stop_token stop) mutable {
      request.stop = std::move(stop);
      WebAnswer answer;
      try {
        answer = fetch_(request);
      } catch (const std::exception& error) {
        answer = webFailure(WebFailure::kOther, error.what());
      }
      finish(std::move(answer));
    });
  } catch (const std::system_error&) {
    finish(webFailure(WebFailure::kOther, "census could not start to read it (no thread)"));
  }
  return true;
}

}  // namespace census
