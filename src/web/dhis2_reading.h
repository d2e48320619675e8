// Reading a DHIS2 server's figures for census serve, off the server's one
// thread: a request to a server may wait as long as its timeout, and the
// pages go on answering meanwhile. One reading at a time; the last one's
// answer is kept until the next starts. The reading touches nothing but its
// own request and answer, never the files: the pages compare the answer
// with the lists as they are when shown.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "commands/dhis2_server.h"
#include "os/web_post.h"
#include "records/dhis2_mapping.h"

namespace census {

class Dhis2Reading {
 public:
  // Sends a request and returns its answer: postToWeb, or a stand-in. It
  // must end soon after the request's stop is asked for.
  using Fetch = std::function<WebAnswer(const WebPost&)>;

  Dhis2Reading(Dhis2Server server, std::chrono::seconds timeout, Fetch fetch)
      : server_(std::move(server)), timeout_(timeout), fetch_(std::move(fetch)) {}
  // Stops a reading under way, which ends within a tenth of a second, and
  // waits for it (the worker, declared last, goes first).
  ~Dhis2Reading() = default;
  Dhis2Reading(const Dhis2Reading&) = delete;
  Dhis2Reading& operator=(const Dhis2Reading&) = delete;

  const Dhis2Server& server() const { return server_; }
  std::chrono::seconds timeout() const { return timeout_; }

  // The last reading: what it asked for, and its answer once it came.
  struct State {
    bool under_way = false;
    std::time_t started = 0;  // 0 where none has started
    std::time_t finished = 0;
    Dhis2Mapping mapping;
    std::string period;
    WebAnswer answer;
    std::string default_uid;  // the server's default combo, where the mapping names combos by UID
  };
  State state() const;

  // Starts reading the server's figures of the mapping's data set, period
  // and the org units of the states given (every mapped one where none is);
  // false, starting nothing, where a reading is under way.
  bool start(const Dhis2Mapping& mapping, const std::string& period,
             const std::set<std::string>& states, std::time_t now);

 private:
  void finish(WebAnswer answer, std::string default_uid);

  Dhis2Server server_;
  std::chrono::seconds timeout_;
  Fetch fetch_;
  mutable std::mutex mutex_;
  State state_;
  std::jthread worker_;
};

}  // namespace census
