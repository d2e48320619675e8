// Which side changed a figure since the last exchange with a DHIS2 server:
// the lists here, the server, or both. A push sends a figure changed here
// alone, a pull takes one changed on the server alone; a figure changed on
// both sides, or one the two sides hold differently with no exchange yet
// to tell which changed, is the operator's to decide, figure by figure
// (--keep-mine, --take-theirs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/dhis2_mapping.h"
#include "records/exchange_base.h"
#include "records/state_lists.h"
#include "save/file_system.h"

namespace census {

// A figure as one side holds it: none, a whole number, or the server's
// text where it is no whole number; and, on the server, the comment and
// follow-up mark the value carries, which a push sends back as they are,
// and when it was last changed there.
struct Held {
  bool present = false;
  std::optional<std::int32_t> number;
  std::string text;
  bool twice = false;  // the server holds more than one value for it: neither is read
  std::string comment;
  bool follow_up = false;
  std::string last_updated;  // as the server says it; "" where it does not

  // The same figure: comment and mark aside.
  bool operator==(const Held& other) const {
    return present == other.present && number == other.number && text == other.text &&
           twice == other.twice;
  }
  // "1200", "none", "more than one value", or the server's text quoted.
  std::string said() const;
};

// Each state's four figures, by its ISO code.
using Holdings = std::map<std::string, std::array<Held, kFigureCount>>;

enum class FigureChange {
  kNone,       // the same on both sides
  kHere,       // changed here alone, or held here alone: a push sends it
  kServer,     // changed on the server alone, or held there alone: a pull takes it
  kBoth,       // changed on both sides to different values since the base
  kUndecided,  // different on the two sides, with no base to tell which changed
};

// How a figure held here and there has changed since its base (nullopt:
// none). A figure the server holds twice, or as no whole number, is a
// value of the server like any other.
FigureChange changeOf(const Held& here, const Held& there, std::optional<std::int32_t> base);

// The base of one exchange as a push or pull reads it.
struct ExchangeBaseReading {
  bool kept = false;  // the folder keeps a history, and so a base
  ExchangeBase base;
  // A figure's base value, where it has one.
  std::optional<std::int32_t> of(const Dhis2Mapping& mapping, const std::string& state,
                                 std::size_t figure) const;
};

// Reads the folder's base of the exchange. nullopt, with *problem ("cannot
// read census-history/exchanged: REASON"), where it cannot be read.
std::optional<ExchangeBaseReading> readBaseOf(FileSystem& files, const Exchange& exchange,
                                              std::string* problem);

// A figure of the exchange as its base names it.
BaseFigureKey baseKeyOf(const Dhis2Mapping& mapping, const std::string& state, std::size_t figure);

// The figures an operator named for a decision: "all", a state by its ISO
// code or name ("NG-KE", "Kebbi": its four figures), or one figure of it
// ("NG-KE:youth", "Kebbi:youth"), the case of letters aside.
class FigureChoice {
 public:
  // nullopt with *problem where a word names no figure.
  static std::optional<FigureChoice> parse(const std::vector<std::string>& words,
                                           std::string* problem);
  bool empty() const { return !all_ && figures_.empty(); }
  bool names(const std::string& state, std::size_t figure) const {
    return all_ || figures_.contains({state, figure});
  }

 private:
  bool all_ = false;
  std::set<std::pair<std::string, std::size_t>> figures_;
};

// How a figure is named for a decision: "NG-KE:youth".
std::string figureWord(const std::string& state, std::size_t figure);

}  // namespace census
