// What a push sends to a DHIS2 server, figure by figure, three ways: the
// lists' data value set read against the server's figures and the base of
// the last exchange, and what is said of each figure left.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "exchange/exchange_sides.h"
#include "exchange/server_figures.h"
#include "records/dhis2_mapping.h"
#include "records/exchange_base.h"

namespace census {

// What a push sends, as said and as conflicts are told: each value's state
// and figure, in the order of the data value set.
struct SentSet {
  std::string data_set;
  std::string period;
  std::vector<std::string> values;  // "Kebbi, youth"
  std::vector<std::string> states;  // "Kebbi", of each value
};
SentSet sentSetOf(const std::string& data_value_set, const Dhis2Mapping& mapping);

// The ISO codes of the states a data value set holds values of.
std::set<std::string> statesOf(const std::string& data_value_set, const Dhis2Mapping& mapping);

// What a push sends of the data value set, and what it leaves, figure by
// figure, after reading the server and the base of the last exchange.
struct PushPlan {
  std::string to_send;              // the data value set of the values sent
  std::vector<BaseFigure> sending;  // each value sent, as its base once the server takes it
  std::vector<BaseFigure> same;     // the values the server holds as the lists do
  std::vector<std::string> left;    // what is said of each figure not sent, or kept
  std::vector<std::string> kept;    // "Kebbi, youth": sent over the server's, as chosen
  std::size_t undecided = 0;        // changed on both sides, or with no base: not sent
  std::size_t overwritten = 0;      // sent over the server's, with no base to ask
};

// The values of the data value set to send: each changed here since the
// base (or held here alone), each the operator keeps over the server's,
// and, where no history is kept, each the server does not hold as the
// lists do. A value sent carries the comment and follow-up mark the
// server keeps for it: an update of DHIS2 sets comment and mark to what is
// sent (DefaultDataValueSetService.java 2.40.3 lines 1297-1298 and 972;
// HibernateDataEntryStore.java 2.43.0 lines 849-880).
PushPlan planPush(const std::string& data_value_set, const Dhis2Mapping& mapping,
                  const ServerReading& server, const ExchangeBaseReading& base,
                  const FigureChoice& keep_mine);

}  // namespace census
