#include "commands/push.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>
#include <sstream>

#include "base/exit_status.h"
#include "base/line_fields.h"
#include "base/text.h"
#include "exchange/dhis2_formats.h"
#include "exchange/dhis2_server.h"
#include "exchange/exchange_sides.h"
#include "exchange/import_summary.h"
#include "exchange/push_plan.h"
#include "exchange/server_figures.h"
#include "os/platform.h"
#include "records/dhis2_mapping.h"
#include "records/history.h"
#include "records/state_lists.h"

namespace census {
namespace {

// How many of the values sent the server refused, and how many it left as
// they were because it held them so already. From 2.38.6, 2.39.5 and
// 2.40.3 on (2.41 and 2.42 too) DHIS2 counts a value sent unchanged as
// ignored, with no conflict and status SUCCESS (dhis2-core 2.40.3,
// dhis-service-dxf2/.../datavalueset/DefaultDataValueSetService.java lines
// 960-962 and 997-1003): only a value a conflict names is refused. Where a
// conflict names no values by their places, every ignored value is taken
// as refused. An ERROR that stored nothing and names every value, or none,
// refused the push as one (2.43's refusals of a whole group, E8011).
struct PushOutcome {
  long long refused = 0;
  long long unchanged = 0;
  bool whole_refusal = false;  // nothing stored, the push refused as one
};

PushOutcome outcomeOf(const ImportSummary& summary, std::size_t sent) {
  PushOutcome outcome;
  std::set<long long> places;
  bool unplaced = false;
  for (const ImportConflict& conflict : summary.conflicts) {
    unplaced = unplaced || conflict.indexes.empty();
    for (const long long index : conflict.indexes) {
      if (index >= 0 && static_cast<std::size_t>(index) < sent) places.insert(index);
    }
  }
  const long long stored = summary.imported + summary.updated;
  if (summary.status == "ERROR" && stored == 0 &&
      (unplaced || places.empty() || places.size() == sent)) {
    outcome.whole_refusal = true;
    outcome.refused = static_cast<long long>(sent);
    return outcome;
  }
  outcome.refused = unplaced ? summary.ignored : static_cast<long long>(places.size());
  outcome.unchanged = std::max(0LL, summary.ignored - outcome.refused);
  return outcome;
}

// The counts that are not 0: "140 imported, 4 ignored"; values the server
// held so already are "unchanged"; a refusal says it was one, for nothing
// was stored. Servers from 2.43 on say ERROR for any value refused, however
// many others they stored (DataEntrySummary's toImportSummary): where any
// value is refused, or the status says so, how many are on the server as
// sent is said too.
std::string summaryText(const ImportSummary& summary, const PushOutcome& outcome,
                        std::size_t sent) {
  if (outcome.whole_refusal) {
    // The conflicts say why where there are any; DHIS2's own words around
    // them ("An error occurred, please check import summary.") say nothing.
    return "the server refused the whole push" +
           (summary.description.empty() || !summary.conflicts.empty()
                ? ""
                : ": " + visibleText(summary.description));
  }
  // Where the server does not tell new values from changed ones, its
  // "updated" are the values it stored.
  const bool apart = summary.tells_new_from_updated || summary.imported > 0;
  std::string text;
  for (const auto& [count, what] :
       {std::pair{summary.imported, "imported"},
        std::pair{summary.updated, apart ? "updated" : "stored"},
        std::pair{summary.deleted, "deleted (zeros the server does not keep)"},
        std::pair{outcome.unchanged, "unchanged"},
        std::pair{summary.ignored - outcome.unchanged, "ignored"}}) {
    if (count == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  }
  if (text.empty()) text = "nothing imported, updated or ignored";
  if (outcome.refused > 0 || summary.status == "WARNING" || summary.status == "ERROR") {
    const long long on_server = std::max(0LL, static_cast<long long>(sent) - outcome.refused);
    text += "; " + std::to_string(on_server) + " of the " + std::to_string(sent) + " stored";
  }
  return text;
}

// Which values sent the server stored: none where it refused the push
// whole, or where a refusal does not say which values it concerns.
std::vector<bool> storedValues(const ImportSummary& summary, const PushOutcome& outcome,
                               std::size_t sent) {
  std::vector<bool> stored(sent, !outcome.whole_refusal);
  for (const ImportConflict& conflict : summary.conflicts) {
    if (conflict.indexes.empty()) stored.assign(sent, false);
    for (const long long index : conflict.indexes) {
      if (index >= 0 && static_cast<std::size_t>(index) < sent) {
        stored[static_cast<std::size_t>(index)] = false;
      }
    }
  }
  return stored;
}

WebPost postOf(const Dhis2Address& address, const PushRequest& request, const Dhis2Mapping& mapping,
               const std::string& token, std::string body) {
  WebPost post = dhis2Request(
      address, "POST",
      "/api/dataValueSets?" + schemesQuery(mapping) + (request.dry_run ? "&dryRun=true" : ""),
      token, request.ca_file, request.timeout);
  post.headers.insert(post.headers.begin(), {"Content-Type", "application/json"});
  post.body = std::move(body);
  return post;
}

// The values a conflict names by their places in the set: a state whose
// every value it names as the state ("Kebbi"), others as state and figure
// ("Kebbi, youth"); "" where it names none.
std::string valuesNamed(const std::vector<long long>& indexes, const SentSet& sent) {
  std::vector<bool> named(sent.values.size(), false);
  for (const long long index : indexes) {
    if (index >= 0 && static_cast<std::size_t>(index) < named.size()) {
      named[static_cast<std::size_t>(index)] = true;
    }
  }
  std::string said;
  for (std::size_t i = 0; i < sent.values.size(); ++i) {
    if (!named[i]) continue;
    const std::string& state = sent.states[i];
    bool whole_state = true;
    for (std::size_t j = 0; j < sent.values.size(); ++j) {
      whole_state = whole_state && (sent.states[j] != state || named[j]);
    }
    if (whole_state && i > 0 && sent.states[i - 1] == state && named[i - 1]) continue;
    said += (said.empty() ? "" : "; ") + (whole_state ? state : sent.values[i]);
  }
  return said;
}

// The value a reason names by its place, as 2.43 does: "Value #4 org unit
// not found: `NG-ZA`" (dhis2-core 2.43.0, dhis-api/.../feedback/
// ErrorCode.java lines 694-713); "" where it names none.
std::string valueInReason(const std::string& reason, const SentSet& sent) {
  const std::string mark = "Value #";
  const std::size_t at = reason.find(mark);
  if (at == std::string::npos) return "";
  std::size_t index = 0;
  const char* begin = reason.data() + at + mark.size();
  const auto [end, error] = std::from_chars(begin, reason.data() + reason.size(), index);
  if (error != std::errc{} || end == begin || index >= sent.values.size()) return "";
  return sent.values[index];
}

// What a conflict concerns: the values it names by their places (the
// state, with the org unit, where they are all of the state its object
// is), the value its reason names, or the figures a data element object is
// mapped for; "" where none of these.
std::string concernsOf(const ImportConflict& conflict, const SentSet& sent,
                       const Dhis2Mapping& mapping) {
  const std::string object = safeForScreen(conflict.object);
  const std::string state = stateOfOrgUnit(mapping, conflict.object);
  std::string named = valuesNamed(conflict.indexes, sent);
  if (!state.empty() && (named.empty() || named == state)) return state + " (" + object + ")";
  if (!named.empty()) return named;
  if (std::string in_reason = valueInReason(conflict.reason, sent); !in_reason.empty()) {
    return in_reason;
  }
  std::string figures;
  for (std::size_t f = 0; f < kFigureCount; ++f) {
    if (conflict.object.empty() || mapping.figures[f].data_element != conflict.object) continue;
    figures += (figures.empty() ? "" : ", ") + std::string(kFigureNames[f]);
  }
  return figures.empty() ? object : figures + " (" + object + ")";
}

// What a conflict means for census where the server's words leave it to
// be guessed, by its error code: census sends yearly figures (E7632:
// ErrorCode.java 2.40.3 line 502, DataValueSetImportValidator.java lines
// 471-485; E8021: ErrorCode.java 2.43.0 line 678, DefaultDataEntryService.java
// line 628).
constexpr std::pair<std::string_view, std::string_view> kConflictMeanings[] = {
    {"E7632", "the data element takes no yearly figures"},
    {"E8021", "the data set takes no yearly figures"},
};

std::string meaningOf(const ImportConflict& conflict) {
  for (const auto& [code, meaning] : kConflictMeanings) {
    if (conflict.error_code == code) return " (" + std::string(meaning) + ")";
  }
  return "";
}

// Each conflict as what it concerns and the server's reason, whole: a
// lock's or an approval's runs long.
std::vector<std::string> conflictLines(const ImportSummary& summary, const SentSet& sent,
                                       const Dhis2Mapping& mapping) {
  std::vector<std::string> lines;
  for (const ImportConflict& conflict : summary.conflicts) {
    const std::string concerns = concernsOf(conflict, sent, mapping);
    lines.push_back((concerns.empty() ? "" : concerns + ": ") + visibleText(conflict.reason) +
                    meaningOf(conflict));
  }
  return lines;
}

}  // namespace

int runPush(FileSystem& files, const PushRequest& request, const WebPoster& post,
            const std::string& user, std::ostream& out, std::ostream& errors) {
  const std::optional<Dhis2Session> session =
      openDhis2Session(files, request.url, request.token_file, request.ca_file, errors);
  if (!session) return kExitUsage;
  return pushInSession(files, *session, request, post, user, out, errors);
}

int pushInSession(FileSystem& files, const Dhis2Session& session, const PushRequest& request,
                  const WebPoster& post, const std::string& user, std::ostream& out,
                  std::ostream& errors) {
  const Dhis2Address& address = session.address;
  const std::string& token = session.token;
  const Dhis2Mapping& mapping = session.mapping;
  std::ostringstream body;
  if (const int status =
          writeDhis2(files, {Dhis2Format::kDataValueSet, request.period}, body, errors);
      status != kExitSuccess) {
    return status;
  }
  std::string unnamed;
  const std::optional<FigureChoice> keep_mine = FigureChoice::parse(request.keep_mine, &unnamed);
  if (!keep_mine) {
    errors << "census: --keep-mine " << unnamed << "\n";
    return kExitUsage;
  }
  const SentSet saved = sentSetOf(body.str(), mapping);
  if (saved.values.empty()) {
    errors << "census: no figures are saved in the lists yet; nothing was sent\n";
    return kExitFailure;
  }
  const std::string where = "census: cannot push to " + address.url + ": ";

  // What the server holds of these figures, read first, as pull reads it.
  const std::optional<ServerRead> read = readServerFigures(
      session, post, saved.period, statesOf(body.str(), mapping), request.ca_file, request.timeout,
      "push", where, "the server's answer to the read of its figures", out, errors);
  if (!read) return kExitUsage;
  const ServerReading& server = read->reading;
  std::string problem;
  const std::optional<ExchangeBaseReading> base =
      readBaseOf(files, {address.url, saved.data_set, saved.period}, &problem);
  if (!base) {
    errors << "census: " << problem << "\n";
    return kExitFailure;
  }
  PushPlan plan = planPush(body.str(), mapping, server, *base, *keep_mine);
  const SentSet sent = sentSetOf(plan.to_send, mapping);
  for (const std::string& line : plan.left) out << "census push: " << line << "\n";
  const std::size_t as_here = plan.same.size();
  if (sent.values.empty() && plan.left.empty()) {
    out << "census push: the server holds all " << as_here << " values of "
        << safeForScreen(saved.data_set) << " for " << saved.period
        << " as the lists do; nothing was sent\n";
    return kExitSuccess;
  }
  if (as_here > 0) {
    out << "census push: " << as_here << (as_here == 1 ? " value" : " values")
        << " not sent: the server holds " << (as_here == 1 ? "it" : "them") << " as the lists do\n";
  }
  if (plan.overwritten > 0) {
    out << "census push: this folder keeps no history (census history --start keeps one), so no "
           "exchange tells a figure changed here from one changed on the server: "
        << plan.overwritten << (plan.overwritten == 1 ? " value" : " values")
        << " sent over the server's\n";
  }
  const int left_status = plan.undecided > 0 ? kExitFailure : kExitSuccess;
  if (sent.values.empty()) {
    out << "census push: nothing was sent\n";
    return left_status;
  }

  const WebPost request_sent = postOf(address, request, mapping, token, std::move(plan.to_send));
  const WebAnswer answer = post(request_sent);
  if (answer.failure != WebFailure::kNone) {
    errors << where << failureText(answer, address, request.ca_file, request.timeout) << "\n";
    return kExitUsage;
  }
  const std::optional<ImportSummary> summary = parseImportSummary(answer.body);
  const bool answered = answer.status / 100 == 2 || answer.status == 409;
  if (!summary || !answered) {
    if (answer.status / 100 == 2) {
      errors << where
             << "the server's answer is no DHIS2 import summary; is DHIS2 at that "
                "address?\n";
    } else {
      errors << where << statusText(answer, address.path + "/api/dataValueSets", !token.empty())
             << "\n";
    }
    return answer.status == 409 ? kExitFailure : kExitUsage;
  }

  const std::string what = std::to_string(sent.values.size()) +
                           (sent.values.size() == 1 ? " value of " : " values of ") +
                           safeForScreen(sent.data_set) + " for " + sent.period;
  const PushOutcome counted = outcomeOf(*summary, sent.values.size());
  const std::string outcome = summaryText(*summary, counted, sent.values.size());
  out << "census push: " << what << " sent to " << address.url << ": " << outcome << "\n";
  const std::vector<std::string> conflicts = conflictLines(*summary, sent, mapping);
  std::string reasons;
  for (const std::string& line : conflicts) {
    out << "  " << line << "\n";
    reasons += "; " + line;
  }
  // Every value sent is on the server as sent: stored, or held so already.
  const bool all_taken = counted.refused == 0 && summary->status != "ERROR" && answer.status != 409;
  if (request.dry_run) {
    out << "census push: a dry run; the server checked the values and stored none\n";
    return all_taken ? kExitSuccess : kExitFailure;
  }
  // The base moves for every value now the same on both sides: those the
  // server held so, and those it stored as sent.
  BaseUpdate moved{{address.url, saved.data_set, saved.period}, std::move(plan.same)};
  const std::vector<bool> stored = storedValues(*summary, counted, sent.values.size());
  for (std::size_t i = 0; i < plan.sending.size() && i < stored.size(); ++i) {
    if (stored[i]) moved.figures.push_back(plan.sending[i]);
  }
  std::string chosen;
  for (const std::string& named : plan.kept) chosen += (chosen.empty() ? "" : ", ") + named;
  if (!chosen.empty()) chosen = "; kept here over the server's: " + chosen;
  SaveFailure failure;
  // The history keeps the server's reasons whole, after the outcome.
  if (!recordPush(files, user, std::time(nullptr), address.url,
                  what + ": " + outcome + reasons + chosen, moved, &failure)) {
    errors << "census: the push is not in the history: " << saveFailureText(failure) << "\n";
    return kExitFailure;
  }
  return all_taken ? left_status : kExitFailure;
}

}  // namespace census
