#include "web/dhis2_reading.h"

#include <exception>
#include <sstream>
#include <system_error>
#include <utility>

#include "commands/pull.h"

namespace census {

void Dhis2Reading::finish(WebAnswer answer, std::string default_uid) {
  const std::lock_guard<std::mutex> lock(mutex_);
  state_.answer = std::move(answer);
  state_.default_uid = std::move(default_uid);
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
    state_ = State{true, now, 0, mapping, period, {}, {}};
  }
  WebPost request = dhis2Request(server_.address, "GET", pullTarget(mapping, period, states),
                                 server_.token, server_.ca_file, timeout_);
  try {
    // The worker before has ended (it was no longer under way): joined at once.
    worker_ = std::jthread([this, request = std::move(request),
                            session = Dhis2Session{server_.address, server_.token, mapping}](
                               std::stop_token stop) mutable {
      // Each request of the reading ends soon after a stop is asked for.
      const WebPoster fetch = [&](const WebPost& post) {
        WebPost stoppable = post;
        stoppable.stop = stop;
        return fetch_(stoppable);
      };
      WebAnswer answer;
      std::string default_uid;
      try {
        answer = fetch(request);
        std::ostringstream unsaid;  // the page says no more than pull's comparison
        if (answer.failure == WebFailure::kNone && answer.status / 100 == 2) {
          default_uid = defaultComboUid(session, fetch, server_.ca_file, timeout_, "serve", unsaid);
        }
      } catch (const std::exception& error) {
        answer = webFailure(WebFailure::kOther, error.what());
      }
      finish(std::move(answer), std::move(default_uid));
    });
  } catch (const std::system_error&) {
    finish(webFailure(WebFailure::kOther, "census could not start to read it (no thread)"), "");
  }
  return true;
}

}  // namespace census
