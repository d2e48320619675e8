// The base of the exchanges with DHIS2 servers: for every figure, the value
// it last had here and on a server at once (what a push sent and the server
// took, what a pull wrote, or a value found the same on both sides). A push
// or pull reads it to tell a figure changed here from one changed on the
// server since, and from one changed on both sides.
//
// The base is "census-history/exchanged", kept with the history it belongs
// to: each line is set by the push or pull entry whose number it carries,
// and is written in the one save with that entry. A line of a number the log
// does not hold is none. Lines are only ever added; the newest of a figure
// counts. Its fields, separated by tabs:
//
//   ENTRY URL DATASET PERIOD ORGUNIT ELEMENT COMBO VALUE LASTUPDATED
//   4	https://hmis.ng	CENSUS_POP	2026	NG-KE	POP_YOUTH	-	310
//   2026-12-01T10:00:00.000
//
// the identifiers as the mapping names them, COMBO "-" where it names none,
// LASTUPDATED "-" where the server did not say. Restoring a save leaves the
// base as it is: it says what the server and the folder last agreed on,
// which a restore here does not change on the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "save/file_system.h"
#include "save/journal.h"

namespace census {

// One exchange: a server, a data set and a period. Another of any is
// another base.
struct Exchange {
  std::string url;  // "https://hmis.ng", as census says the server
  std::string data_set;
  std::string period;
};

// A figure of an exchange: its org unit, data element and combo, as the
// mapping names them ("-" for no combo).
using BaseFigureKey = std::tuple<std::string, std::string, std::string>;

struct BaseValue {
  std::int32_t value = 0;
  std::string last_updated;  // "-" where the server did not say
  std::size_t entry = 0;     // the history entry that set it
};

using ExchangeBase = std::map<BaseFigureKey, BaseValue>;

// A figure's new base.
struct BaseFigure {
  BaseFigureKey key;
  std::int32_t value = 0;
  std::string last_updated = "-";
};

// Reads the base of one exchange, a line at a time whatever the file's
// size, taking lines set by entries up to last_entry alone. A folder without
// the file has an empty base; a line that is none is passed over. nullopt,
// with *problem ("Permission denied"), where the file cannot be read.
std::optional<ExchangeBase> readExchangeBase(FileSystem& files, const Exchange& exchange,
                                             std::size_t last_entry, std::string* problem);

// Adds to save the base file with the figures set by the entry numbered
// `entry`: the new lines appended to the file's whole lines. Where the file
// has grown past kMostExchangeBaseLines, it is written anew with the newest
// line of each figure alone. False with *failure set where it cannot be
// read. REQUIRES: the save's lock.
bool addExchangeBase(SaveTransaction& save, const Exchange& exchange, std::size_t entry,
                     std::span<const BaseFigure> figures, SaveFailure* failure);

inline constexpr std::size_t kMostExchangeBaseLines = 20'000;

}  // namespace census
