/*
 * Turns the saved figures of every state list into one DHIS2 import, either a JSON data value set
 * or an ADX message, written to out. writeDhis2 loads the mapping, then reads each list's
 * population file through a fresh ValueGathering sink. That sink checks each line and appends its
 * org unit and figures to one vector shared across all lists. The first problem in any list ends
 * the export with that sink's status. Only when every list is gathered does one formatter build
 * the whole text, so out gets either all of it or nothing.
 */
#include "exchange/dhis2_formats.h"

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "base/decimal.h"
#include "base/exit_status.h"
#include "base/text.h"
#include "exchange/folder_mapping.h"
#include "os/moment.h"
#include "os/platform.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

using Json = nlohmann::ordered_json;

// One state's figures as they go to DHIS2.
struct StateValues {
  std::string org_unit;
  // Value-initialised, so every figure starts at zero.
  std::array<std::int32_t, kFigureCount> figures{};
};

// Gathers every saved state of the three lists, in list order. Returns an
// exit status, after saying on errors what stands in the way.
class ValueGathering final : public PopulationSink {
 public:
  ValueGathering(const StateList& list, const Dhis2Mapping& mapping,
                 std::vector<StateValues>& values)
      : list_(list), mapping_(mapping), values_(values) {}

  void onRecord(std::size_t number, const PopulationLine& line) override {
    // After the first problem every later line is skipped, so problem_ keeps the first one while
    // the reader still runs to the file's end.
    if (status_ != kExitSuccess) return;
    const StateEntry* state = stateWithLabel(list_, line.label.word);
    const std::string where = std::string(list_.file_name) + ":" + census::number(number) + ": ";
    if (state == nullptr) {
      problem_ = where + quotedForScreen(line.label.word) + " is no state of list " +
                 census::number(list_.number) + "; 'census check' says more";
      status_ = kExitFailure;
      return;
    }
    const std::string code(state->iso_code);
    // Keyed by ISO code; seen_ lives in one gathering, and writeDhis2 makes one per list, so a
    // repeat is caught within a list only.
    if (!seen_.insert(code).second) {
      problem_ = where + std::string(state->name) + " is saved twice; 'census check' says more";
      status_ = kExitFailure;
      return;
    }
    const auto unit = mapping_.org_units.find(code);
    if (unit == mapping_.org_units.end()) {
      problem_ = std::string(kDhis2MappingFileName) + ": \"orgUnits\" has no \"" + code +
                 "\" for " + std::string(state->name) + ", which " + std::string(list_.file_name) +
                 " holds";
      // A saved state the mapping does not name is a fault of the mapping, hence a usage status
      // rather than a failure.
      status_ = kExitUsage;
      return;
    }
    values_.push_back({unit->second, line.figures});
  }

  int status() const { return status_; }
  const std::string& problem() const { return problem_; }

 private:
  const StateList& list_;
  const Dhis2Mapping& mapping_;
  std::vector<StateValues>& values_;
  std::set<std::string> seen_;
  int status_ = kExitSuccess;
  std::string problem_;
};

std::string dataValueSet(const Dhis2Mapping& mapping, const std::string& period,
                         const std::vector<StateValues>& states) {
  Json values = Json::array();
  for (const StateValues& state : states) {
    // One value per figure of each state, state by state: two states with three figures give six
    // entries.
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      Json value = {{"dataElement", mapping.figures[f].data_element},
                    {"period", period},
                    {"orgUnit", state.org_unit}};
      if (!mapping.figures[f].category_option_combo.empty()) {
        value["categoryOptionCombo"] = mapping.figures[f].category_option_combo;
      }
      value["value"] = number(state.figures[f]);
      values.push_back(std::move(value));
    }
  }
  // The schemes go first, as DHIS2 reads them before the identifiers.
  Json document = {{"idScheme", dhis2IdSchemeName(mapping.id_scheme)}};
  for (std::size_t kind = 0; kind < kDhis2IdKindCount; ++kind) {
    // Only kinds whose scheme the mapping sets get a key; the others are left out of the document.
    if (const auto scheme = mapping.kind_schemes[kind]) {
      document[std::string(kDhis2IdSchemeKeys[kind])] = dhis2IdSchemeName(*scheme);
    }
  }
  document["dataSet"] = mapping.data_set;
  document["dataValues"] = std::move(values);
  // ordered_json keeps insertion order, so the schemes print before dataValues; indent 2 with
  // ensure_ascii true writes any non-ASCII text as escapes.
  return document.dump(2, ' ', true) + "\n";
}

std::string attribute(std::string_view name, std::string_view value) {
  // Starts with a space so attributes chain straight onto a tag; the value is escaped for markup
  // before the closing quote.
  std::string text = " " + std::string(name) + "=\"";
  appendMarkupEscaped(text, value);
  return text + "\"";
}

std::string adx(const Dhis2Mapping& mapping, const std::string& period, std::time_t moment,
                const std::vector<StateValues>& states) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<adx xmlns=\"urn:ihe:qrph:adx:2015\"" +
      attribute("exported", utcText(moment, "%Y-%m-%dT%H:%M:%SZ")) + ">\n";
  for (const StateValues& state : states) {
    // A yearly period in ADX's start/duration form: period "2026" gives "2026-01-01/P1Y".
    text += "  <group" + attribute("orgUnit", state.org_unit) +
            attribute("period", period + "-01-01/P1Y") + attribute("dataSet", mapping.data_set) +
            ">\n";
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const Dhis2Figure& figure = mapping.figures[f];
      text += "    <dataValue" + attribute("dataElement", figure.data_element);
      if (!figure.category_option_combo.empty()) {
        text += attribute("categoryOptionCombo", figure.category_option_combo);
      }
      text += attribute("value", number(state.figures[f])) + "/>\n";
    }
    text += "  </group>\n";
  }
  return text + "</adx>\n";
}

}  // namespace

int writeDhis2(FileSystem& files, const Dhis2Request& request, std::ostream& out,
               std::ostream& errors) {
  Dhis2Mapping mapping;
  if (!loadDhis2Mapping(files, &mapping, errors)) return kExitUsage;
  const std::time_t moment = outputMoment();
  const std::string period = dhis2Period(mapping, request.period);
  std::vector<StateValues> states;
  for (const StateList& list : stateLists()) {
    ValueGathering gathering(list, mapping, states);
    const FileState state = readPopulationFile(files, list, gathering);
    // A list that cannot be read stops the export before anything is written to out.
    if (state.unreadable()) {
      errors << cannotReadLine(list.file_name, state);
      return kExitFailure;
    }
    if (gathering.status() != kExitSuccess) {
      errors << "census: " << gathering.problem() << "\n";
      return gathering.status();
    }
  }
  // A data value set with no states is still written, with an empty dataValues array.
  if (request.format == Dhis2Format::kAdx && states.empty()) {
    // An ADX message holds at least one group: an empty one is not ADX.
    errors << "census: no figures are saved in the lists yet; an ADX message needs at least "
              "one, so nothing was written\n";
    return kExitFailure;
  }
  out << (request.format == Dhis2Format::kAdx ? adx(mapping, period, moment, states)
                                              : dataValueSet(mapping, period, states));
  return kExitSuccess;
}

}  // namespace census
