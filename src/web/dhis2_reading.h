// Reading a DHIS2 server's figures for census serve, and pushing to it, off
// the server's one thread: a request to a server may wait as long as its
// timeout, and the pages go on answering meanwhile. One reading or push at
// a time; the last reading's answer is kept until the next starts. A
// reading touches nothing but its own request and answer, never the files:
// the pages compare the answer with the lists as they are when shown. A
// push reads the lists and records itself in the history as census push
// does, through files of its own; the words it said are kept, as are those
// of a take the pages made from a reading, until the next.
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
#include <vector>

#include "exchange/dhis2_server.h"
#include "os/web_post.h"
#include "records/dhis2_mapping.h"
#include "save/file_system.h"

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
    bool pushing = false;     // the job under way is a push
    // The last decision: what census push or pull said of it, and when.
    std::time_t decided = 0;  // 0 where none was made
    std::string decision;
  };
  State state() const;

  // Starts a push of the lists in the server's session, as census push
  // with --keep-mine keep_mine does, recorded in files' history (which must
  // outlive this, and be safe to use from another thread) as made by user;
  // false, starting nothing, where a reading or push is under way.
  bool startPush(FileSystem& files, const Dhis2Mapping& mapping, std::vector<std::string> keep_mine,
                 std::string user);

  // Keeps what a decision said, as the last.
  void noteDecision(std::string said, std::time_t now);

  // Starts reading the server's figures of the mapping's data set, period
  // and the org units of the states given (every mapped one where none is);
  // false, starting nothing, where a reading is under way.
  bool start(const Dhis2Mapping& mapping, const std::string& period,
             const std::set<std::string>& states, std::time_t now);

 private:
  void finish(WebAnswer answer, std::string default_uid);
  // Runs job on the worker, or says why it could not start.
  void runOnWorker(std::function<void(std::stop_token)> job,
                   const std::function<void()>& cannot_start);
  // Each request of a job ends soon after a stop is asked for.
  WebAnswer fetchStoppable(const WebPost& post, std::stop_token stop) const;

  Dhis2Server server_;
  std::chrono::seconds timeout_;
  Fetch fetch_;
  mutable std::mutex mutex_;
  State state_;
  std::jthread worker_;
};

}  // namespace census
