// `census pull URL`: the way back from DHIS2. Reads what the server holds
// for the mapped data set, period and states (GET URL/api/dataValueSets,
// the query's identifiers read in the mapping's schemes and the answer's
// written in them) and says, state by state and figure by figure, where
// the server and the lists differ:
//
//   Loc-datas0.dat: Kebi: youth: 300 here, 310 on the server
//   census pull: 8 values of CENSUS_POP for 2026 read from https://…: 1 figure differs
//
// With --save the server's figures replace a list's where the server holds
// every figure of every state of that list, through the one save and its
// history (way "pull", which `census restore` undoes); the lists it cannot
// fill are named and left as they are.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/dhis2_server.h"
#include "exchange/exchange_sides.h"
#include "exchange/server_figures.h"
#include "records/dhis2_mapping.h"
#include "save/file_system.h"

namespace census {

struct PullRequest {
  std::string url;
  bool save = false;       // --save: write the server's figures into the lists
  std::string token_file;  // "" to send no token
  std::string ca_file;     // "" for the system's store
  std::string period;      // "" for the mapping's or this year
  std::chrono::seconds timeout{30};
  // --take-theirs: the figures changed on both sides, or differing with no
  // exchange yet, that --save takes from the server (exchange_sides.h).
  std::vector<std::string> take_theirs = {};
};

// A server's answer to pullTarget, as pull or census serve's reading got it.
struct PulledAnswer {
  std::string url;  // the server, as census says it
  Dhis2Mapping mapping;
  std::string period;
  std::set<std::string> asked;  // the states asked for; none for every mapped one
  std::string body;
  std::string default_uid;  // see defaultComboUid
  std::string unknown;      // the org units asked for the server does not know, as said
};

// What pull says of an answer against the lists as they are now, and with
// save, what it takes from it into them (take_theirs: the words of
// --take-theirs), as one save with the base it sets. Returns as runPull.
int comparePulled(FileSystem& files, const PulledAnswer& pulled, bool save,
                  const std::vector<std::string>& take_theirs, std::ostream& out,
                  std::ostream& errors);

// The command. Returns kExitSuccess where the server and the lists agree
// (or, with --save, where every list that differed was written);
// kExitFailure where they differ, a list cannot be read or written, or a
// list could not be filled from the server; kExitUsage for the errors of
// push: a URL, token file or mapping census cannot use, no answer, a
// server that does not let census in or whose answer is no data value set.
int runPull(FileSystem& files, const PullRequest& request, const WebPoster& get, std::ostream& out,
            std::ostream& errors);

}  // namespace census
