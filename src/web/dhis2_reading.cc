/*
 * Runs a server reading or a push on one std::jthread worker while the page handlers go on
 * answering, sharing a State guarded by mutex_. start and startPush claim the job by setting
 * under_way under the lock and refuse while it is set; a reading ends in finish and a push in
 * noteDecision, each clearing under_way. state() hands out a copy, and every request of a job goes
 * through fetchStoppable, so the job's stop token reaches fetch_.
 */
#include "web/dhis2_reading.h"

#include <exception>
#include <sstream>
#include <system_error>
#include <utility>

#include "commands/push.h"
#include "exchange/server_figures.h"

namespace census {

// Called once at the end of each reading, from the worker or from cannot_start; finished is the
// time of this call, not the start's now.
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

WebAnswer Dhis2Reading::fetchStoppable(const WebPost& post, std::stop_token stop) const {
  // The caller's post is copied so that the stop token can be set without changing it.
  WebPost stoppable = post;
  stoppable.stop = std::move(stop);
  return fetch_(stoppable);
}

void Dhis2Reading::runOnWorker(std::function<void(std::stop_token)> job,
                               const std::function<void()>& cannot_start) {
  // Assigning a new jthread asks the previous one to stop and joins it before replacing it; if no
  // thread can be made, cannot_start ends the job at once, so under_way is cleared and a later
  // start is possible.
  try {
    // The worker before has ended (it was no longer under way): joined at once.
    worker_ = std::jthread(std::move(job));
  } catch (const std::system_error&) {
    cannot_start();
  }
}

bool Dhis2Reading::start(const Dhis2Mapping& mapping, const std::string& period,
                         const std::set<std::string>& states, std::time_t now) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The new State keeps only the last decision; the previous answer, default uid and finished
    // time are cleared, and started is now.
    if (state_.under_way) return false;
    State next{true, now, 0, mapping, period, {}, {}, false, state_.decided, state_.decision};
    state_ = std::move(next);
  }
  // The request is built outside the lock, from fields fixed at construction.
  WebPost request = dhis2Request(server_.address, "GET", pullTarget(mapping, period, states),
                                 server_.token, server_.ca_file, timeout_);
  runOnWorker(
      [this, request = std::move(request),
       session = Dhis2Session{server_.address, server_.token, mapping}](std::stop_token stop) {
        const WebPoster fetch = [&](const WebPost& post) { return fetchStoppable(post, stop); };
        WebAnswer answer;
        std::string default_uid;
        try {
          answer = fetch(request);
          std::ostringstream unsaid;  // the page says no more than pull's comparison
          // The default combo is asked for only after a successful first answer: status 200 gives
          // 2 and goes on, 404 gives 4 and skips it.
          if (answer.failure == WebFailure::kNone && answer.status / 100 == 2) {
            default_uid =
                defaultComboUid(session, fetch, server_.ca_file, timeout_, "serve", unsaid);
          }
        } catch (const std::exception& error) {
          answer = webFailure(WebFailure::kOther, error.what());
        }
        finish(std::move(answer), std::move(default_uid));
      },
      [this] {
        finish(webFailure(WebFailure::kOther, "census could not start to read it (no thread)"), "");
      });
  return true;
}

bool Dhis2Reading::startPush(FileSystem& files, const Dhis2Mapping& mapping,
                             std::vector<std::string> keep_mine, std::string user) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_.under_way) return false;
    // pushing marks the job so that noteDecision, not finish, ends it; the last reading's answer
    // stays for the page to show meanwhile.
    state_.under_way = true;
    state_.pushing = true;
  }
  const auto ended = [this](std::string said) {
    noteDecision(std::move(said), std::time(nullptr));
  };
  runOnWorker(
      [this, &files, ended, keep_mine = std::move(keep_mine), user = std::move(user),
       session = Dhis2Session{server_.address, server_.token, mapping}](std::stop_token stop) {
        const WebPoster fetch = [&](const WebPost& post) { return fetchStoppable(post, stop); };
        std::ostringstream said;
        try {
          const PushRequest request{
              session.address.url, false, "", server_.ca_file, "", timeout_, keep_mine};
          pushInSession(files, session, request, fetch, user, said, said);
        } catch (const std::exception& error) {
          said << "census: the push stopped: " << error.what() << "\n";
        }
        // Whatever the push said, a stop included, is noted as the decision, which clears
        // under_way and pushing.
        ended(said.str());
      },
      [ended] { ended("census: the push could not start (no thread)\n"); });
  return true;
}

void Dhis2Reading::noteDecision(std::string said, std::time_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  state_.decision = std::move(said);
  state_.decided = now;
  // Only a push is ended here: a take noted during a reading leaves that reading under way.
  if (state_.pushing) {
    state_.pushing = false;
    state_.under_way = false;
  }
}

}  // namespace census
