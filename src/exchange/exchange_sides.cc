/*
 * Decides, figure by figure, which side changed since the last exchange by comparing what the
 * folder holds, what the server holds, and the value both agreed on. That agreed value comes from
 * the exchange base recorded with the history. readBaseOf loads the base, and
 * ExchangeBaseReading::of looks up a figure's agreed value through baseKeyOf. changeOf then
 * compares the three. FigureChoice::parse turns command-line words into the state and figure pairs
 * to act on.
 */
#include "exchange/exchange_sides.h"

#include <algorithm>

#include "base/text.h"
#include "records/history.h"
#include "records/state_lists.h"

namespace census {
namespace {

// A present value without a number, such as text, never holds any number.
bool holds(const Held& held, std::int32_t value) { return held.present && held.number == value; }

// A value seen twice counts as held, not as missing.
bool holdsNone(const Held& held) { return !held.present && !held.twice; }

// The ISO code of the state a word names by its code or name; "" for none.
std::string stateNamed(std::string_view word) {
  const std::string lowered = asciiLowered(word);
  for (const StateList& list : stateLists()) {
    for (const StateEntry& state : list.states) {
      // Case is ignored on both sides, so "ng-ke" matches a code "NG-KE".
      if (asciiLowered(state.iso_code) == lowered || asciiLowered(state.iso_name) == lowered) {
        return std::string(state.iso_code);
      }
    }
  }
  return "";
}

std::optional<std::size_t> figureNamed(std::string_view word) {
  const std::string lowered = asciiLowered(word);
  for (std::size_t f = 0; f < kFigureCount; ++f) {
    if (kFigureNames[f] == lowered) return f;
  }
  return std::nullopt;
}

}  // namespace

std::string Held::said() const {
  // A duplicate is reported before anything else, even when a value is present.
  if (twice) return "more than one value";
  if (!present) return "none";
  return number ? std::to_string(*number) : quotedForScreen(text);
}

FigureChange changeOf(const Held& here, const Held& there, std::optional<std::int32_t> base) {
  if (here == there) return FigureChange::kNone;
  // A zero the server did not keep, as it was last exchanged.
  if (base == 0 && holds(here, 0) && holdsNone(there)) return FigureChange::kNone;
  // A figure one side lacks overwrites nothing on the other.
  if (holdsNone(there)) return FigureChange::kHere;
  // Reached only when the server holds something the folder lacks, so the server's value is taken.
  if (!here.present) return FigureChange::kServer;
  if (!base) return FigureChange::kUndecided;
  // Worked cases with base 5: here 5 and there 7 give kServer; here 6 and there 5 give kHere; here
  // 6 and there 7 give kBoth. With no base and differing values the result is kUndecided.
  if (holds(here, *base)) return FigureChange::kServer;
  if (holds(there, *base)) return FigureChange::kHere;
  return FigureChange::kBoth;
}

BaseFigureKey baseKeyOf(const Dhis2Mapping& mapping, const std::string& state, std::size_t figure) {
  const auto unit = mapping.org_units.find(state);
  const Dhis2Figure& mapped = mapping.figures[figure];
  return {unit == mapping.org_units.end() ? "" : unit->second, mapped.data_element,
          mapped.category_option_combo.empty() ? "-" : mapped.category_option_combo};
}

std::optional<std::int32_t> ExchangeBaseReading::of(const Dhis2Mapping& mapping,
                                                    const std::string& state,
                                                    std::size_t figure) const {
  const auto found = base.find(baseKeyOf(mapping, state, figure));
  if (found == base.end()) return std::nullopt;
  return found->second.value;
}

std::optional<ExchangeBaseReading> readBaseOf(FileSystem& files, const Exchange& exchange,
                                              std::string* problem) {
  ExchangeBaseReading reading;
  const HistoryScan history = scanHistory(files);
  if (history.state.unreadable()) {
    *problem = "cannot read " + std::string(kHistoryLog) + ": " + history.state.reason;
    return std::nullopt;
  }
  reading.kept = history.kept;
  // Without kept history no base is read, so every lookup through of() returns nullopt.
  if (!reading.kept) return reading;
  std::string reason;
  std::optional<ExchangeBase> base =
      readExchangeBase(files, exchange, history.last_number, &reason);
  if (!base) {
    *problem = "cannot read " + std::string(kExchangeBaseFile) + ": " + reason;
    return std::nullopt;
  }
  reading.base = std::move(*base);
  return reading;
}

std::optional<FigureChoice> FigureChoice::parse(const std::vector<std::string>& words,
                                                std::string* problem) {
  FigureChoice choice;
  for (const std::string& word : words) {
    if (asciiLowered(word) == "all") {
      choice.all_ = true;
      continue;
    }
    // The last colon splits state from figure. Without a colon the whole word is the state and
    // every figure of it is chosen, as "Kebbi" picks each figure of that state.
    const std::size_t colon = word.rfind(':');
    const std::string state = stateNamed(std::string_view(word).substr(0, colon));
    const std::optional<std::size_t> figure =
        colon == std::string::npos ? std::nullopt
                                   : figureNamed(std::string_view(word).substr(colon + 1));
    if (state.empty() || (colon != std::string::npos && !figure)) {
      *problem = quotedForScreen(word) +
                 " names no figure: give \"all\", a state (\"NG-KE\" or \"Kebbi\") or one of "
                 "its figures (\"NG-KE:youth\")";
      return std::nullopt;
    }
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      // A set, so a figure named twice is held once.
      if (!figure || *figure == f) choice.figures_.insert({state, f});
    }
  }
  return choice;
}

std::string figureWord(const std::string& state, std::size_t figure) {
  return state + ":" + std::string(kFigureNames[figure]);
}

}  // namespace census
