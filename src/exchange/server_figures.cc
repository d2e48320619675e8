#include "exchange/server_figures.h"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/line_fields.h"
#include "base/text.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

using Json = nlohmann::json;

// The ISO code of the state a mapped org unit stands for; "" for none.
std::string stateCodeOf(const Dhis2Mapping& mapping, std::string_view org_unit) {
  for (const auto& [iso_code, unit] : mapping.org_units) {
    if (unit == org_unit) return iso_code;
  }
  return "";
}

// What the server names its default category option combo (and default
// attribute option combo) in an answer written in this scheme: DHIS2 makes
// it with the code "default" (dhis2-core 2.40.3, dhis-service-core/.../
// dataelement/DefaultCategoryService.java line 487); its UID differs from
// server to server (newer ones make it HllvX50cXC0, line 486) and is
// learned from the server, never guessed: default_uid, "" where unknown.
std::string defaultComboIn(Dhis2IdScheme scheme, std::string_view default_uid) {
  return scheme == Dhis2IdScheme::kCode ? "default" : std::string(default_uid);
}

// The figure a value of the server is: its data element and combo as the
// mapping gives them, or, for a figure mapped without a combo, its data
// element under the server's default combo. Where the default's name is
// not known (a UID scheme), a figure mapped without a combo takes a value
// under any combo, and one the answer holds under two is refused below.
std::optional<std::size_t> figureIndexOf(const Dhis2Mapping& mapping, std::string_view element,
                                         std::string_view combo, std::string_view default_uid) {
  const std::string default_combo =
      defaultComboIn(mapping.schemeOf(Dhis2IdKind::kCategoryOptionCombo), default_uid);
  std::optional<std::size_t> without_combo;
  for (std::size_t f = 0; f < kFigureCount; ++f) {
    const Dhis2Figure& figure = mapping.figures[f];
    if (figure.data_element != element) continue;
    if (figure.category_option_combo == combo) return f;
    if (figure.category_option_combo.empty() &&
        (default_combo.empty() || combo.empty() || combo == default_combo)) {
      without_combo = f;
    }
  }
  return without_combo;
}

// Whether a data element is one the mapping reads figures of.
bool mapsElement(const Dhis2Mapping& mapping, std::string_view element) {
  return std::any_of(mapping.figures.begin(), mapping.figures.end(),
                     [&](const Dhis2Figure& figure) { return figure.data_element == element; });
}

// The query: the data set, period and the org units of the states given
// (every mapped one where none is), read in the mapping's schemes, and the
// answer asked for in them.
std::string queryOf(const Dhis2Mapping& mapping, const std::string& period,
                    const std::set<std::string>& states) {
  auto scheme = [&](Dhis2IdKind kind) {
    return std::string(dhis2IdSchemeName(mapping.schemeOf(kind)));
  };
  std::string query = "/api/dataValueSets?dataSet=" + queryValue(mapping.data_set) +
                      "&period=" + queryValue(period);
  for (const auto& [iso_code, unit] : mapping.org_units) {
    if (states.empty() || states.contains(iso_code)) query += "&orgUnit=" + queryValue(unit);
  }
  query += "&inputIdScheme=" + std::string(dhis2IdSchemeName(mapping.id_scheme)) +
           "&inputDataSetIdScheme=" + scheme(Dhis2IdKind::kDataSet) +
           "&inputOrgUnitIdScheme=" + scheme(Dhis2IdKind::kOrgUnit) + "&" + schemesQuery(mapping);
  for (std::size_t kind = 0; kind < kDhis2IdKindCount; ++kind) {
    if (!mapping.kind_schemes[kind]) {
      query += "&" + std::string(kDhis2IdSchemeKeys[kind]) + "=" +
               scheme(static_cast<Dhis2IdKind>(kind));
    }
  }
  return query;
}

// A figure as the server writes it: a whole number, also with a decimal
// point and zeros after it, as a data element of the type "Number" holds
// one ("1200.0"); nullopt for anything else.
std::optional<std::int32_t> wholeNumberOfServer(std::string_view text) {
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    const std::string_view after = text.substr(point + 1);
    if (point == 0 || after.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    text = text.substr(0, point);
  }
  return parseWholeNumber(text);
}

// What the server holds, from its data value set; false where the answer
// is none.
bool readServerValues(const std::string& body, const Dhis2Mapping& mapping,
                      const std::string& period, std::string_view default_uid, Holdings* held,
                      std::size_t* count, std::size_t* not_read) {
  const Json document = Json::parse(body, nullptr, false);
  if (!document.is_object()) return false;
  const auto values = document.find("dataValues");
  if (values == document.end()) return true;  // DHIS2 leaves the key out where there are none
  if (!values->is_array()) return false;
  // A key every value shares may stand once at the head of the answer and
  // be left out of each value: 2.43 writes so the period and the org unit
  // asked for (dhis2-core 2.43.0, dhis-service-dxf2/.../datavalueset/
  // DefaultDataExportService.java lines 125-126 and 302-306).
  const auto field = [&document](const Json& value, const char* key) {
    std::string text = jsonText(value, key);
    return text.empty() ? jsonText(document, key) : text;
  };
  // The figures are those of the default attribute option combo: a
  // partner's entry under another is not the office's figure.
  const std::string default_attribute = defaultComboIn(mapping.id_scheme, default_uid);
  for (const Json& value : *values) {
    if (!value.is_object() || field(value, "period") != period) continue;
    const std::string state = stateCodeOf(mapping, field(value, "orgUnit"));
    const std::string element = jsonText(value, "dataElement");
    if (state.empty() || !mapsElement(mapping, element)) continue;
    // A value with no figure (a comment alone) is none.
    if (jsonText(value, "value").empty()) continue;
    const std::string attribute = field(value, "attributeOptionCombo");
    const auto figure =
        figureIndexOf(mapping, element, jsonText(value, "categoryOptionCombo"), default_uid);
    if (!figure ||
        (!default_attribute.empty() && !attribute.empty() && attribute != default_attribute)) {
      ++*not_read;
      continue;
    }
    Held& figure_held = (*held)[state][*figure];
    ++*count;
    if (figure_held.present || figure_held.twice) {
      figure_held = Held{};
      figure_held.twice = true;
      continue;
    }
    figure_held.present = true;
    figure_held.comment = jsonText(value, "comment");
    const auto follow_up = value.find("followup");
    figure_held.follow_up =
        follow_up != value.end() && follow_up->is_boolean() && follow_up->get<bool>();
    figure_held.last_updated = jsonText(value, "lastUpdated");
    figure_held.text = jsonText(value, "value");
    figure_held.number = wholeNumberOfServer(figure_held.text);
    if (figure_held.number) figure_held.text.clear();
  }
  return true;
}

// The saved states of one list, by ISO code.
class ListHoldings final : public PopulationSink {
 public:
  ListHoldings(const StateList& list, Holdings& held) : list_(list), held_(held) {}
  void onRecord(std::size_t, const PopulationLine& line) override {
    const StateEntry* state = stateWithLabel(list_, line.label.word);
    if (state == nullptr) return;  // check says what such a line is
    auto& figures = held_[std::string(state->iso_code)];
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      figures[f].present = true;
      figures[f].number = line.figures[f];
    }
  }

 private:
  const StateList& list_;
  Holdings& held_;
};

// Adds where a list and the server differ, each with the side that changed
// it since the base where one is given; returns how many figures differ.
std::size_t addDifferences(const StateList& list, const Holdings& here, const Holdings& there,
                           const Dhis2Mapping& mapping, const ExchangeBaseReading* base,
                           std::vector<FigureDifference>& differences) {
  std::size_t differ = 0;
  const std::array<Held, kFigureCount> none{};
  for (const StateEntry& state : list.states) {
    const std::string code(state.iso_code);
    const auto mine = here.find(code);
    const auto theirs = there.find(code);
    const auto& a = mine == here.end() ? none : mine->second;
    const auto& b = theirs == there.end() ? none : theirs->second;
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      if (a[f] == b[f]) continue;
      ++differ;
      const bool one_side = !a[f].present || (!b[f].present && !b[f].twice);
      FigureDifference difference{list.file_name,
                                  state.iso_name,
                                  kFigureNames[f],
                                  a[f].said(),
                                  b[f].said(),
                                  code,
                                  f,
                                  one_side,
                                  FigureChange::kUndecided,
                                  std::nullopt};
      if (base != nullptr) {
        difference.base = base->of(mapping, code, f);
        // Without a history, no exchange tells which side changed it.
        difference.change =
            base->kept ? changeOf(a[f], b[f], difference.base) : FigureChange::kUndecided;
      }
      differences.push_back(std::move(difference));
    }
  }
  return differ;
}

// The ISO codes of the states a list's file holds.
class StatesOfList final : public PopulationSink {
 public:
  StatesOfList(const StateList& list, std::set<std::string>& held) : list_(list), held_(held) {}
  void onRecord(std::size_t, const PopulationLine& line) override {
    if (const StateEntry* state = stateWithLabel(list_, line.label.word)) {
      held_.insert(std::string(state->iso_code));
    }
  }

 private:
  const StateList& list_;
  std::set<std::string>& held_;
};

// What a refusal of the read means for census's query, by DHIS2's error
// code: a data set not found leaves the query without data elements
// (E2001: DefaultDataValueSetService.java 2.40.3 lines 288-290,
// DefaultDataExportService.java 2.43.0 line 429); an org unit asked for
// outside the hierarchy of the token's user refuses the whole read, named
// by its UID (E2012: DefaultDataValueSetService.java 2.40.3 lines 355-360,
// DefaultDataExportService.java 2.43.0 lines 468-472).
constexpr std::pair<std::string_view, std::string_view> kReadRefusals[] = {
    {"E2001",
     "the server knows no data set by the mapping's \"dataSet\", or the token's user may not "
     "read it"},
    {"E2012",
     "the token's user may not see every state census asks for (those the lists hold, or every "
     "mapped one while they hold none)"},
};

}  // namespace

bool ListsAgainstServer::readAnswer(const std::string& body, const Dhis2Mapping& mapping,
                                    const std::string& period, std::string_view default_uid) {
  mapping_ = &mapping;
  return readServerValues(body, mapping, period, default_uid, &there_, &result_.values,
                          &result_.not_read);
}

bool ListsAgainstServer::readList(FileSystem& files, const StateList& list, std::size_t* differ,
                                  std::string* problem) {
  Holdings& here = here_[list.file_name];
  ListHoldings reading(list, here);
  const FileState state = readPopulationFile(files, list, reading);
  if (state.unreadable()) {
    *problem = "cannot read " + std::string(list.file_name) + ": " + state.reason;
    return false;
  }
  takeUnkeptZeros(here);
  *differ = addDifferences(list, here, there_, *mapping_, base_, result_.differences);
  return true;
}

void ListsAgainstServer::useBase(const Dhis2Mapping& mapping, const ExchangeBaseReading* base) {
  mapping_ = &mapping;
  base_ = base;
}

const Held& ListsAgainstServer::serverHeld(const std::string& state, std::size_t figure) const {
  static const Held none;
  const auto found = there_.find(state);
  return found == there_.end() ? none : found->second[figure];
}

// A figure of 0 here that the server holds no value of is the server's
// 0: up to 2.42 DHIS2 keeps no zero of a data element where zero is not
// significant, its default: a new one is skipped, one over a value
// deletes it (DefaultDataValueSetService.java 2.40.3 lines 830-837 and
// 951-957).
void ListsAgainstServer::takeUnkeptZeros(const Holdings& here) {
  for (const auto& [code, figures] : here) {
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      Held& theirs = there_[code][f];
      if (figures[f].number != 0 || theirs.present || theirs.twice) continue;
      theirs.present = true;
      theirs.number = 0;
      ++result_.zeros_unkept;
    }
  }
}

std::optional<ServerReading> readServerAnswer(const std::string& body, const Dhis2Mapping& mapping,
                                              const std::string& period,
                                              std::string_view default_uid) {
  ServerReading reading;
  if (!readServerValues(body, mapping, period, default_uid, &reading.figures, &reading.values,
                        &reading.not_read)) {
    return std::nullopt;
  }
  return reading;
}

std::optional<std::pair<std::string, std::size_t>> figureOfValue(const Dhis2Mapping& mapping,
                                                                 std::string_view org_unit,
                                                                 std::string_view element,
                                                                 std::string_view combo) {
  const std::string state = stateCodeOf(mapping, org_unit);
  const auto figure = figureIndexOf(mapping, element, combo, "");
  if (state.empty() || !figure) return std::nullopt;
  return std::pair{state, *figure};
}

namespace {

// The org units of the server among those given by their ids ("id") or
// codes ("code"), each as {"id": ..., "code": ...}, from its metadata: the
// "in" filter (DefaultJpaQueryParser.java 2.40.3 line 203;
// DefaultQueryParser.java 2.43.0 line 144), one page of all. nullopt where
// the server does not say.
std::optional<Json> orgUnitsOf(const Dhis2Session& session, const WebPoster& get,
                               const std::string& ca_file, std::chrono::seconds timeout,
                               const char* key, const std::vector<std::string>& values) {
  std::string listed;
  for (const std::string& value : values) listed += (listed.empty() ? "" : ",") + value;
  const WebAnswer answer = get(dhis2Request(
      session.address, "GET",
      "/api/organisationUnits?filter=" + queryValue(std::string(key) + ":in:[" + listed + "]") +
          "&fields=id,code&paging=false",
      session.token, ca_file, timeout));
  Json units = Json::parse(answer.body, nullptr, false);
  if (answer.failure != WebFailure::kNone || answer.status != 200 || !units.is_object() ||
      !units.contains("organisationUnits") || !units["organisationUnits"].is_array()) {
    return std::nullopt;
  }
  return std::move(units["organisationUnits"]);
}

// The key the mapping names org units by in the server's metadata.
const char* orgUnitKey(const Dhis2Mapping& mapping) {
  return mapping.schemeOf(Dhis2IdKind::kOrgUnit) == Dhis2IdScheme::kCode ? "code" : "id";
}

}  // namespace

std::string orgUnitsUnknown(const Holdings& there, const std::set<std::string>& asked,
                            const Dhis2Session& session, const WebPoster& get,
                            const std::string& ca_file, std::chrono::seconds timeout) {
  std::vector<std::string> silent;
  for (const auto& [iso_code, unit] : session.mapping.org_units) {
    if (!asked.empty() && !asked.contains(iso_code)) continue;
    const auto found = there.find(iso_code);
    const bool holds_any = found != there.end() &&
                           std::any_of(found->second.begin(), found->second.end(),
                                       [](const Held& held) { return held.present || held.twice; });
    if (!holds_any) silent.push_back(unit);
  }
  if (silent.empty()) return "";
  const std::optional<Json> units =
      orgUnitsOf(session, get, ca_file, timeout, orgUnitKey(session.mapping), silent);
  if (!units) return "";
  std::set<std::string> known;
  for (const Json& unit : *units) {
    if (unit.is_object()) known.insert(jsonText(unit, orgUnitKey(session.mapping)));
  }
  std::string said;
  for (const std::string& unit : silent) {
    if (known.contains(unit)) continue;
    said += (said.empty() ? "" : ", ") + safeForScreen(unit) + " (" +
            stateOfOrgUnit(session.mapping, unit) + ")";
  }
  return said;
}

std::string defaultComboUid(const Dhis2Session& session, const WebPoster& get,
                            const std::string& ca_file, std::chrono::seconds timeout,
                            std::string_view command, std::ostream& out) {
  const Dhis2Mapping& mapping = session.mapping;
  if (mapping.schemeOf(Dhis2IdKind::kCategoryOptionCombo) == Dhis2IdScheme::kCode &&
      mapping.id_scheme == Dhis2IdScheme::kCode) {
    return "";
  }
  // Its name is "default" on every server (CategoryOptionCombo.java 2.40.3
  // line 59, DEFAULT_NAME).
  const WebAnswer answer =
      get(dhis2Request(session.address, "GET",
                       "/api/categoryOptionCombos?filter=" + queryValue("name:eq:default") +
                           "&fields=id&paging=false",
                       session.token, ca_file, timeout));
  const Json document = Json::parse(answer.body, nullptr, false);
  if (answer.failure == WebFailure::kNone && answer.status == 200 && document.is_object() &&
      document.contains("categoryOptionCombos") && document["categoryOptionCombos"].is_array() &&
      document["categoryOptionCombos"].size() == 1) {
    const std::string uid = jsonText(document["categoryOptionCombos"][0], "id");
    if (!uid.empty()) return uid;
  }
  out << "census " << command
      << ": the server does not say which category option combo is its default; "
         "a figure mapped without one takes its value under any\n";
  return "";
}

bool sayReadRefused(const WebAnswer& answer, const Dhis2Session& session, const WebPoster& get,
                    const std::string& ca_file, std::chrono::seconds timeout,
                    const std::string& where, std::ostream& errors) {
  const std::string problem =
      pullAnswerProblem(answer, session.address, !session.token.empty(), ca_file, timeout);
  if (problem.empty()) return false;
  errors << where << problem << "\n";
  if (const std::string states = statesNotSeen(answer, session, get, ca_file, timeout);
      !states.empty()) {
    errors << "census: the token's user may not see " << states << "\n";
  }
  return true;
}

std::string statesNotSeen(const WebAnswer& refusal, const Dhis2Session& session,
                          const WebPoster& get, const std::string& ca_file,
                          std::chrono::seconds timeout) {
  const Json document = Json::parse(refusal.body, nullptr, false);
  if (refusal.status != 409 || !document.is_object() ||
      jsonText(document, "errorCode") != "E2012") {
    return "";
  }
  // The UIDs the reason names: "`ouNGZAxxxxx`" (2.40) or "`[a, b]`" (2.43).
  const std::string message = jsonText(document, "message");
  const std::size_t open = message.find('`');
  const std::size_t close = message.rfind('`');
  if (open == std::string::npos || close <= open) return "";
  std::vector<std::string> uids;
  for (std::string_view rest(message.data() + open + 1, close - open - 1); !rest.empty();) {
    const std::size_t start = rest.find_first_not_of("[], ");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::string_view uid = rest.substr(0, rest.find_first_of("[], "));
    rest.remove_prefix(uid.size());
    uids.emplace_back(uid);
  }
  if (uids.empty()) return "";
  const std::optional<Json> units = orgUnitsOf(session, get, ca_file, timeout, "id", uids);
  if (!units) return "";
  std::string states;
  for (const Json& unit : *units) {
    if (!unit.is_object()) continue;
    const std::string state =
        stateOfOrgUnit(session.mapping, jsonText(unit, orgUnitKey(session.mapping)));
    if (!state.empty()) states += (states.empty() ? "" : ", ") + state;
  }
  return states;
}

std::optional<std::set<std::string>> statesHeld(FileSystem& files, std::string* problem) {
  std::set<std::string> held;
  for (const StateList& list : stateLists()) {
    StatesOfList reading(list, held);
    if (const FileState state = readPopulationFile(files, list, reading); state.unreadable()) {
      *problem = "cannot read " + std::string(list.file_name) + ": " + state.reason;
      return std::nullopt;
    }
  }
  return held;
}

std::string pullTarget(const Dhis2Mapping& mapping, const std::string& period,
                       const std::set<std::string>& states) {
  return queryOf(mapping, period, states);
}

std::string pullAnswerProblem(const WebAnswer& answer, const Dhis2Address& address,
                              bool token_given, const std::string& ca_file,
                              std::chrono::seconds timeout) {
  if (answer.failure != WebFailure::kNone) return failureText(answer, address, ca_file, timeout);
  if (answer.status / 100 != 2) {
    const std::string said = statusText(answer, address.path + "/api/dataValueSets", token_given);
    const Json document = Json::parse(answer.body, nullptr, false);
    if (answer.status != 409 || !document.is_object()) return said;
    const std::string code = jsonText(document, "errorCode");
    for (const auto& [error_code, meaning] : kReadRefusals) {
      if (code == error_code) return std::string(meaning) + "; " + said;
    }
    return said;
  }
  return "";
}

std::optional<ServerRead> readServerFigures(const Dhis2Session& session, const WebPoster& get,
                                            const std::string& period,
                                            const std::set<std::string>& states,
                                            const std::string& ca_file,
                                            std::chrono::seconds timeout, std::string_view command,
                                            const std::string& where, std::string_view answer_name,
                                            std::ostream& out, std::ostream& errors) {
  const WebAnswer answer =
      get(dhis2Request(session.address, "GET", pullTarget(session.mapping, period, states),
                       session.token, ca_file, timeout));
  if (sayReadRefused(answer, session, get, ca_file, timeout, where, errors)) return std::nullopt;
  ServerRead read{answer.body, defaultComboUid(session, get, ca_file, timeout, command, out), {}};
  std::optional<ServerReading> reading =
      readServerAnswer(read.body, session.mapping, period, read.default_uid);
  if (!reading) {
    errors << where << answer_name << kNoDataValueSet << "\n";
    return std::nullopt;
  }
  read.reading = std::move(*reading);
  return read;
}

std::optional<ServerComparison> compareWithServer(FileSystem& files, const Dhis2Mapping& mapping,
                                                  const std::string& period,
                                                  const std::string& answer_body,
                                                  std::string_view default_uid,
                                                  const ExchangeBaseReading* base,
                                                  std::string* problem) {
  ListsAgainstServer comparison;
  if (!comparison.readAnswer(answer_body, mapping, period, default_uid)) {
    *problem = "the server's answer" + std::string(kNoDataValueSet);
    return std::nullopt;
  }
  comparison.useBase(mapping, base);
  for (const StateList& list : stateLists()) {
    std::size_t differ = 0;
    if (!comparison.readList(files, list, &differ, problem)) return std::nullopt;
  }
  return std::move(comparison.result());
}

std::string differenceSummary(std::size_t differ) {
  if (differ == 0) return "the server and the lists agree";
  return std::to_string(differ) + (differ == 1 ? " figure differs" : " figures differ");
}

}  // namespace census
