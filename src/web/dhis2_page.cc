// "/dhis2": the figures a DHIS2 server holds beside the lists, as `census
// pull` says them, for a census serve started with a server.
#include <sstream>
#include <string>

#include "base/decimal.h"
#include "commands/dhis2.h"
#include "commands/pull.h"
#include "os/platform.h"
#include "records/state_lists.h"
#include "web/dhis2_reading.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

constexpr std::string_view kTitle = "DHIS2";

std::string momentText(std::time_t moment) { return utcText(moment, "%Y-%m-%d %H:%M:%S UTC"); }

// Where a figure of a list is on its form: "lists/3#s2-youth".
std::string figureLink(const FigureDifference& difference) {
  for (const StateList& list : stateLists()) {
    if (list.file_name != difference.file) continue;
    for (std::size_t p = 0; p < list.states.size(); ++p) {
      if (list.states[p].iso_name != difference.state) continue;
      return "lists/" + number(list.number) + "#s" + number(p + 1) + "-" +
             std::string(difference.figure);
    }
  }
  return "./";
}

// Which side changed a figure since the last exchange, as the table says it.
constexpr std::string_view kChangeWords[] = {
    "neither",                           // kNone: not shown, the sides agree
    "here",                              // kHere
    "on the server",                     // kServer
    "on both sides: yours to decide",    // kBoth
    "no exchange yet: yours to decide",  // kUndecided
};

std::string differencesTable(const ServerComparison& comparison) {
  std::string rows;
  for (const FigureDifference& d : comparison.differences) {
    const std::string base = d.base ? number(*d.base) : "none";
    rows += "<tr><td data-label=\"File\"><a href=\"" + html(figureLink(d)) + "\"><code>" +
            html(d.file) + "</code></a></td><td data-label=\"State\">" + html(d.state) +
            "</td><td data-label=\"Figure\">" + std::string(d.figure) +
            "</td><td class=\"n\" data-label=\"Here\">" + html(d.here) +
            "</td><td class=\"n\" data-label=\"Last exchanged\">" + html(base) +
            "</td><td class=\"n\" data-label=\"On the server\">" + html(d.there) +
            "</td><td data-label=\"Changed\">" +
            std::string(kChangeWords[static_cast<std::size_t>(d.change)]) + "</td></tr>\n";
  }
  return "<table class=\"stack\">\n<thead><tr><th>File</th><th>State</th><th>Figure</th><th "
         "class=\"n\">Here</th><th class=\"n\">Last exchanged</th><th class=\"n\">On the "
         "server</th><th>Changed</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody>\n</table>\n";
}

// The last reading, compared with the lists as they are now.
std::string readingHtml(FileSystem& files, const Dhis2Reading& reading,
                        const Dhis2Reading::State& state) {
  if (state.started == 0)
    return "<p>The server has not been read since census serve started.</p>\n";
  if (state.under_way) {
    return "<p class=\"notice\" role=\"status\">Reading the server since " +
           momentText(state.started) + " (for at most " + number(reading.timeout().count()) +
           " s). <a href=\"dhis2\">See whether it has answered</a>.</p>\n";
  }
  const Dhis2Server& server = reading.server();
  std::string problem = pullAnswerProblem(state.answer, server.address, !server.token.empty(),
                                          server.ca_file, reading.timeout());
  std::optional<ServerComparison> comparison;
  const std::optional<ExchangeBaseReading> base =
      problem.empty()
          ? readBaseOf(files, {server.address.url, state.mapping.data_set, state.period}, &problem)
          : std::nullopt;
  if (base) {
    comparison = compareWithServer(files, state.mapping, state.period, state.answer.body,
                                   state.default_uid, &*base, &problem);
  }
  if (!comparison) {
    return "<p class=\"problem\" role=\"alert\">The reading of " + momentText(state.started) +
           " cannot be shown beside the lists: " + html(problem) + ".</p>\n";
  }
  std::string body = "<p>Read at " + momentText(state.finished) + ": " +
                     number(comparison->values) + (comparison->values == 1 ? " value" : " values") +
                     " of <code>" + html(state.mapping.data_set) + "</code> for " +
                     html(state.period) + ". Beside the lists as they are now: <strong>" +
                     html(differenceSummary(comparison->differences.size())) + "</strong>.</p>\n";
  if (!comparison->differences.empty()) {
    body += differencesTable(*comparison) +
            "<p><code>census pull URL --save</code> takes each figure changed on the server "
            "alone into the lists, as a save that History can undo; <code>census push "
            "URL</code> sends each figure changed here alone. A figure changed on both sides "
            "since the last exchange is yours to decide: <code>census pull URL --save "
            "--take-theirs NG-KE:youth</code> takes the server's, <code>census push URL "
            "--keep-mine NG-KE:youth</code> sends yours.</p>\n";
  }
  return body;
}

// No second reading is offered while one is under way.
std::string readButton(const Dhis2Reading::State& state) {
  if (state.under_way) return "";
  return "<form method=\"post\" action=\"dhis2/read\"><button type=\"submit\">Read the server's "
         "figures</button></form>\n";
}

HttpAnswer notConfigured(int status) {
  return pageAnswer(status, kTitle,
                    "<p>This page shows where the lists and a DHIS2 server differ, figure by "
                    "figure, once census serve is started with the server and a token file: "
                    "<code>census serve --dhis2 URL --token-file FILE</code>. On the command "
                    "line, <code>census pull URL</code> says the same.</p>\n");
}

}  // namespace

HttpAnswer dhis2Page(FileSystem& files, const Dhis2Reading* reading) {
  if (reading == nullptr) return notConfigured(200);
  const Dhis2Reading::State state = reading->state();
  return pageAnswer(200, kTitle,
                    "<p>Server: <code>" + html(reading->server().address.url) + "</code></p>\n" +
                        readingHtml(files, *reading, state) + readButton(state));
}

HttpAnswer readDhis2(FileSystem& files, Dhis2Reading* reading, std::time_t now) {
  if (reading == nullptr) return notConfigured(409);
  Dhis2Mapping mapping;
  std::ostringstream problem;
  if (!loadDhis2Mapping(files, &mapping, problem)) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">The server is not read: " +
                          html(problem.str()) + "</p>\n");
  }
  std::string unreadable;
  const std::optional<std::set<std::string>> held = statesHeld(files, &unreadable);
  if (!held) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">The server is not read: " +
                          html(unreadable) + "</p>\n");
  }
  reading->start(mapping, dhis2Period(mapping, ""), *held, now);
  return seeOther("/dhis2");
}

}  // namespace census
