/*
 * Reads a data value set built from the lists against the server's figures and the base of the
 * last exchange, and decides figure by figure what a push sends, what it leaves and what it says
 * of each. planPush keeps the set's own order and fields and drops each value it leaves; sentSetOf
 * and statesOf read the same set for what is told of a push and which states it touches.
 */
#include "exchange/push_plan.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/line_fields.h"
#include "exchange/dhis2_server.h"

namespace census {
namespace {

using Json = nlohmann::json;

// A value here is always present; number is nullopt where the text is no whole number, and text
// stays empty.
Held heldHere(const std::string& value) {
  Held held;
  held.present = true;
  held.number = parseWholeNumber(value);
  return held;
}

// The words for a figure a push leaves, or sends as the operator chose.
std::string leftText(FigureChange change, const std::string& named, const std::string& word,
                     const Held& here, const Held& there, std::optional<std::int32_t> base,
                     bool kept) {
  const std::string mine = here.said();
  const std::string theirs = there.said();
  if (kept) return named + ": " + mine + " here sent over " + theirs + " on the server, as chosen";
  if (change == FigureChange::kServer) {
    return named + ": changed on the server to " + theirs +
           " since your last exchange; not sent: census pull --save brings it here";
  }
  if (change == FigureChange::kBoth) {
    return named + ": changed here to " + mine + " and on the server to " + theirs +
           " since your last exchange (" + std::to_string(*base) + "); not sent: --keep-mine " +
           word + " sends it";
  }
  // Reached for a figure left undecided: one held differently on the two sides with no base to
  // tell which changed.
  return named + ": " + mine + " here, " + theirs +
         " on the server, and no exchange with it yet to tell which changed; not sent: "
         "--keep-mine " +
         word + " sends it, census pull --save --take-theirs " + word + " takes the server's";
}

}  // namespace

SentSet sentSetOf(const std::string& data_value_set, const Dhis2Mapping& mapping) {
  const Json document = Json::parse(data_value_set);
  SentSet sent{jsonText(document, "dataSet"), "", {}, {}};
  for (const Json& value : document["dataValues"]) {
    // Each value overwrites the period, so the set ends with the last value's period, or "" where
    // it has none.
    sent.period = jsonText(value, "period");
    sent.states.push_back(stateOfOrgUnit(mapping, jsonText(value, "orgUnit")));
    sent.values.push_back(
        sent.states.back() + ", " +
        figureOf(mapping, jsonText(value, "dataElement"), jsonText(value, "categoryOptionCombo")));
  }
  return sent;
}

std::set<std::string> statesOf(const std::string& data_value_set, const Dhis2Mapping& mapping) {
  std::set<std::string> states;
  const Json document = Json::parse(data_value_set);
  for (const Json& value : document["dataValues"]) {
    // A value the mapping places under no state and figure is skipped here, though sentSetOf still
    // lists it.
    if (const auto figure =
            figureOfValue(mapping, jsonText(value, "orgUnit"), jsonText(value, "dataElement"),
                          jsonText(value, "categoryOptionCombo"))) {
      states.insert(figure->first);
    }
  }
  return states;
}

PushPlan planPush(const std::string& data_value_set, const Dhis2Mapping& mapping,
                  const ServerReading& server, const ExchangeBaseReading& base,
                  const FigureChoice& keep_mine) {
  PushPlan plan;
  // ordered_json keeps each value's keys in the set's order when it is written back out.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(data_value_set);
  nlohmann::ordered_json to_send = nlohmann::ordered_json::array();
  const Held none;
  for (auto& value : document["dataValues"]) {
    const auto figure =
        figureOfValue(mapping, value.value("orgUnit", ""), value.value("dataElement", ""),
                      value.value("categoryOptionCombo", ""));
    if (!figure) continue;
    const auto& [state, f] = *figure;
    const auto found = server.figures.find(state);
    // A state absent from the server's answer reads as an empty Held, one not present.
    const Held& there = found == server.figures.end() ? none : found->second[f];
    const Held here = heldHere(value.value("value", ""));
    const std::optional<std::int32_t> was = base.of(mapping, state, f);
    // With no history kept, any difference counts as changed here, so the value is sent over the
    // server's.
    const FigureChange change = base.kept
                                    ? changeOf(here, there, was)
                                    : (here == there ? FigureChange::kNone : FigureChange::kHere);
    // A figure that is no whole number goes into the base as 0; the server's time is "-" where it
    // gave none.
    const BaseFigure as_base{baseKeyOf(mapping, state, f), here.number.value_or(0),
                             there.last_updated.empty() ? "-" : there.last_updated};
    if (change == FigureChange::kNone) {
      if (here.number) plan.same.push_back(as_base);
      continue;
    }
    const std::string named =
        stateOfOrgUnit(mapping, value.value("orgUnit", "")) + ", " + std::string(kFigureNames[f]);
    const bool decided = change == FigureChange::kBoth || change == FigureChange::kUndecided;
    const bool kept = decided && keep_mine.names(state, f);
    // For example a figure changed on both sides and not named by --keep-mine is left and counted
    // undecided; one changed on the server alone is left but not counted.
    if (change == FigureChange::kServer || (decided && !kept)) {
      plan.left.push_back(leftText(change, named, figureWord(state, f), here, there, was, false));
      plan.undecided += decided ? 1 : 0;
      continue;
    }
    if (kept) {
      plan.left.push_back(leftText(change, named, figureWord(state, f), here, there, was, true));
      plan.kept.push_back(named);
    }
    // Counted only where no base could tell whether the server's value was newer.
    plan.overwritten += !base.kept && there.present ? 1 : 0;
    if (there.present) {
      // The server's comment and follow-up mark go with the value, since an update sets both to
      // what is sent.
      if (!there.comment.empty()) value["comment"] = there.comment;
      if (there.follow_up) value["followup"] = true;
    }
    plan.sending.push_back({as_base.key, as_base.value, "-"});
    to_send.push_back(std::move(value));
  }
  // The set keeps only the values sent; those left are dropped from it.
  document["dataValues"] = std::move(to_send);
  plan.to_send = document.dump(2) + "\n";
  return plan;
}

}  // namespace census
