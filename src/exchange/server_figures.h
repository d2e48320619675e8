// The server's figures, as DHIS2 answers a read of them (GET
// /api/dataValueSets, the query's identifiers read in the mapping's schemes
// and the answer's written in them), read against the lists: what census
// push reads first and census pull shows, and the pages with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/dhis2_server.h"
#include "exchange/exchange_sides.h"
#include "records/dhis2_mapping.h"
#include "records/state_lists.h"
#include "save/file_system.h"

namespace census {

// Why an answer is not read as the server's figures where it is no data
// value set, after the answer's name.
inline constexpr std::string_view kNoDataValueSet =
    " is no DHIS2 data value set; is DHIS2 at that address?";

// The server's figures from its answer to pullTarget (a data value set);
// nullopt where the answer is none. Only the figure's own combos are read
// (see pull's --help): values counts the values read, not_read those of
// mapped data elements and states under other combos.
struct ServerReading {
  Holdings figures;
  std::size_t values = 0;
  std::size_t not_read = 0;
};
std::optional<ServerReading> readServerAnswer(const std::string& body, const Dhis2Mapping& mapping,
                                              const std::string& period,
                                              std::string_view default_uid);

// The UID of the server's default category option combo (which is also its
// default attribute option combo), asked of its metadata where the mapping
// names combos by UID: a figure mapped without a combo is the value under
// it. "" where the mapping names them by code ("default") or the server
// does not say, which is said on out (a figure then takes its value under
// any combo, and one held twice is refused).
std::string defaultComboUid(const Dhis2Session& session, const WebPoster& get,
                            const std::string& ca_file, std::chrono::seconds timeout,
                            std::string_view command, std::ostream& out);

// The state (its ISO code) and figure a value of the mapping's data value
// set is; nullopt where it is none.
std::optional<std::pair<std::string, std::size_t>> figureOfValue(const Dhis2Mapping& mapping,
                                                                 std::string_view org_unit,
                                                                 std::string_view element,
                                                                 std::string_view combo);

// The states the folder's lists hold saved figures of, by ISO code: what a
// pull asks the server for, as a push sends them. nullopt, with *problem
// ("cannot read FILE: REASON"), where a list cannot be read.
std::optional<std::set<std::string>> statesHeld(FileSystem& files, std::string* problem);

// GET's target for the mapped data set and period, and the org units of
// the states given (of every mapped state where none is given: a folder
// that holds none yet is filled from the server): the query's identifiers
// read in the mapping's schemes, the answer's written in them. A server
// refuses a read whole where one org unit asked for lies outside its
// user's hierarchy, so a state office asks for its own states alone.
std::string pullTarget(const Dhis2Mapping& mapping, const std::string& period,
                       const std::set<std::string>& states);

// Why an answer to pullTarget cannot be read as the server's figures (no
// answer, a status census cannot use), in pull's words; "" where it can.
std::string pullAnswerProblem(const WebAnswer& answer, const Dhis2Address& address,
                              bool token_given, const std::string& ca_file,
                              std::chrono::seconds timeout);

// Where the server did not answer a read of its figures with one (pull's
// GET, or the read before a push), says on errors why, after where: the
// problem in pull's words, then the states the token's user may not see
// where the refusal names them; returns false, saying nothing, where it
// did.
bool sayReadRefused(const WebAnswer& answer, const Dhis2Session& session, const WebPoster& get,
                    const std::string& ca_file, std::chrono::seconds timeout,
                    const std::string& where, std::ostream& errors);

// Where the server refused a read because the token's user may not see
// org units it asked for (E2012, which names them by UID whatever the
// query's scheme), the states they are, as the server's metadata says
// them: "Zamfara, Kebbi"; "" where the refusal is another or the server
// does not say.
std::string statesNotSeen(const WebAnswer& refusal, const Dhis2Session& session,
                          const WebPoster& get, const std::string& ca_file,
                          std::chrono::seconds timeout);

// One figure that the lists and the server hold differently: "none" for a
// figure one side lacks, a text the server holds that is no whole number
// in quotes.
struct FigureDifference {
  std::string_view file;
  std::string_view state;
  std::string_view figure;
  std::string here;
  std::string there;
  std::string state_code;  // "NG-KE"
  std::size_t figure_index = 0;
  bool one_side = false;  // one side holds no value of it
  // Which side changed it since the last exchange; kUndecided where the
  // comparison was given no base.
  FigureChange change = FigureChange::kUndecided;
  std::optional<std::int32_t> base;
};

// Of the org units asked for that the answer holds no value of, those the
// server does not know, with their states: "NG-ZA (Zamfara)"; "" for none,
// and where the server does not say (it leaves such an org unit out of its
// answer without a word).
std::string orgUnitsUnknown(const Holdings& there, const std::set<std::string>& asked,
                            const Dhis2Session& session, const WebPoster& get,
                            const std::string& ca_file, std::chrono::seconds timeout);

// The server's figures for the mapped data set, period and states, read
// as push and pull read them before anything else: one GET of pullTarget,
// and where the mapping names combos by UID, the server's default combo
// (said on out, after "census COMMAND: ", where the server does not say).
struct ServerRead {
  std::string body;  // the answer, a data value set
  std::string default_uid;
  ServerReading reading;
};
// nullopt after saying on errors, after where ("census: cannot pull from
// URL: "), why the server's figures could not be read: the read refused
// (sayReadRefused), or an answer that is no data value set, said as
// answer_name's ("the server's answer").
std::optional<ServerRead> readServerFigures(const Dhis2Session& session, const WebPoster& get,
                                            const std::string& period,
                                            const std::set<std::string>& states,
                                            const std::string& ca_file,
                                            std::chrono::seconds timeout, std::string_view command,
                                            const std::string& where, std::string_view answer_name,
                                            std::ostream& out, std::ostream& errors);

// The server's figures read against the lists, in list and state order.
struct ServerComparison {
  std::size_t values = 0;        // of the server's answer that census maps
  std::size_t not_read = 0;      // of mapped elements and states, under other combos
  std::size_t zeros_unkept = 0;  // 0 here, none on the server: the same
  std::vector<FigureDifference> differences;
};

// The server's answer, and the lists one by one as they are read against
// it.
class ListsAgainstServer {
 public:
  // False where the answer is no data value set.
  bool readAnswer(const std::string& body, const Dhis2Mapping& mapping, const std::string& period,
                  std::string_view default_uid);
  // Reads the list against the answer; false, with *problem, where the
  // list cannot be read. *differ: how many of its figures differ.
  bool readList(FileSystem& files, const StateList& list, std::size_t* differ,
                std::string* problem);
  // Each difference read from now on says which side changed it since base.
  void useBase(const Dhis2Mapping& mapping, const ExchangeBaseReading* base);
  const Holdings& server() const { return there_; }
  // A figure as the server holds it.
  const Held& serverHeld(const std::string& state, std::size_t figure) const;
  // A list's figures as read.
  const Holdings& here(const StateList& list) { return here_[list.file_name]; }
  ServerComparison& result() { return result_; }

 private:
  void takeUnkeptZeros(const Holdings& here);

  Holdings there_;
  std::map<std::string_view, Holdings> here_;  // by the list's file
  ServerComparison result_;
  const Dhis2Mapping* mapping_ = nullptr;
  const ExchangeBaseReading* base_ = nullptr;
};

// Reads the server's answer (a data value set) against the lists as they
// are now. Returns nullopt with *problem set where it cannot: the answer is
// no data value set, or a list cannot be read ("cannot read FILE: REASON").
// Where base is given, each difference says which side changed it since.
std::optional<ServerComparison> compareWithServer(FileSystem& files, const Dhis2Mapping& mapping,
                                                  const std::string& period,
                                                  const std::string& answer_body,
                                                  std::string_view default_uid,
                                                  const ExchangeBaseReading* base,
                                                  std::string* problem);

// "the server and the lists agree", "1 figure differs", "3 figures differ".
std::string differenceSummary(std::size_t differ);

}  // namespace census
