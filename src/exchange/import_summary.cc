/*
 * Turns a DHIS2 server's answer to an import into an ImportSummary, taking the bare summary or one
 * wrapped as "response". A count that is missing or not an integer reads as 0, and a conflict or
 * index of the wrong JSON type is skipped.
 */
#include "exchange/import_summary.h"

#include <nlohmann/json.hpp>

#include "exchange/dhis2_server.h"

namespace census {
namespace {

using Json = nlohmann::json;

// {"imported": "3"} gives 0 here, as does a count left out.
long long countOf(const Json& counts, const char* name) {
  const auto found = counts.find(name);
  return found != counts.end() && found->is_number_integer() ? found->get<long long>() : 0;
}

}  // namespace

std::optional<ImportSummary> parseImportSummary(const std::string& body) {
  // With exceptions off, malformed text parses to a discarded value, which is no object, so bad
  // JSON gives nullopt.
  const Json document = Json::parse(body, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  // Newer servers wrap the summary: {"httpStatus": ..., "response": {...}}.
  const auto wrapped = document.find("response");
  const Json& found = wrapped != document.end() && wrapped->is_object() ? *wrapped : document;
  const auto counts = found.find("importCount");
  if (counts == found.end() || !counts->is_object()) return std::nullopt;
  ImportSummary summary;
  summary.status = jsonText(found, "status");
  summary.description = jsonText(found, "description");
  // Only the summary's own description marks it as telling new values from updated ones; the
  // wrapper's message taken below does not.
  summary.tells_new_from_updated = !summary.description.empty();
  // A WebMessage around a refusal says why in its own message.
  if (summary.description.empty() && &found != &document) {
    summary.description = jsonText(document, "message");
  }
  summary.imported = countOf(*counts, "imported");
  summary.updated = countOf(*counts, "updated");
  summary.ignored = countOf(*counts, "ignored");
  summary.deleted = countOf(*counts, "deleted");
  if (const auto conflicts = found.find("conflicts");
      conflicts != found.end() && conflicts->is_array()) {
    for (const Json& conflict : *conflicts) {
      if (!conflict.is_object()) continue;
      ImportConflict read{jsonText(conflict, "object"),
                          jsonText(conflict, "value"),
                          {},
                          jsonText(conflict, "errorCode")};
      if (const auto indexes = conflict.find("indexes");
          indexes != conflict.end() && indexes->is_array()) {
        for (const Json& index : *indexes) {
          if (index.is_number_integer()) read.indexes.push_back(index.get<long long>());
        }
      }
      summary.conflicts.push_back(std::move(read));
    }
  }
  return summary;
}

}  // namespace census
