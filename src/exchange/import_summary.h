// What a DHIS2 server says of an import of a data value set, its import
// summary, as every release writes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace census {

// One value or object the server would not take, and why.
struct ImportConflict {
  std::string object;              // what the server names: a code, a UID, a period
  std::string reason;              // the server's words
  std::vector<long long> indexes;  // the values concerned, by their place in the set
  std::string error_code;          // "E7612", where the server gives one
};

// What a DHIS2 server says of an import, in either of its shapes: the
// import summary itself, or (newer servers) wrapped as its "response".
struct ImportSummary {
  std::string status;       // "SUCCESS", "WARNING", "ERROR"
  std::string description;  // why, where the status is "ERROR"
  // False for a summary that does not tell values new to the server from
  // changed ones: 2.43 counts every value it stores as updated and gives no
  // description (dhis2-core 2.43.0, dhis-api/.../feedback/
  // DataEntrySummary.java line 112); every earlier release describes its
  // import (DefaultDataValueSetService.java 2.40.3 lines 708 and 759).
  bool tells_new_from_updated = true;
  long long imported = 0;
  long long updated = 0;
  long long ignored = 0;
  long long deleted = 0;  // zeros the server does not keep, among others
  std::vector<ImportConflict> conflicts;
};

// nullopt where body is no import summary.
std::optional<ImportSummary> parseImportSummary(const std::string& body);

}  // namespace census
