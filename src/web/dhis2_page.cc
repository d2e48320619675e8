// "/dhis2": the figures a DHIS2 server holds beside the lists, as `census
// pull` says them, for a census serve started with a server, and the
// decisions `census pull --save` and `census push` make of them.
#include <sstream>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "commands/pull.h"
#include "exchange/folder_mapping.h"
#include "os/platform.h"
#include "records/state_lists.h"
#include "web/dhis2_reading.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

// The title of every answer these handlers give, page or refusal.
constexpr std::string_view kTitle = "DHIS2";

// Date and time to the second in UTC, shown for when a reading started or finished and when a
// decision was made.
std::string momentText(std::time_t moment) { return utcText(moment, "%Y-%m-%d %H:%M:%S UTC"); }

// Where a figure of a list is on its form: "lists/3#s2-youth".
std::string figureLink(const FigureDifference& difference) {
  // Finds the list whose file_name is the difference's file, then the state by iso_name; the
  // anchor counts states from 1, so list 3 with the state at index 1 and figure "youth" gives
  // "lists/3#s2-youth".
  for (const StateList& list : stateLists()) {
    if (list.file_name != difference.file) continue;
    for (std::size_t p = 0; p < list.states.size(); ++p) {
      if (list.states[p].iso_name != difference.state) continue;
      return "lists/" + number(list.number) + "#s" + number(p + 1) + "-" +
             std::string(difference.figure);
    }
  }
  // Where no list or state matches, the link falls back to "./", relative like every link on this
  // page.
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

// Whether a figure that differs is the operator's to decide.
bool decided(const FigureDifference& d) {
  // A figure changed on one side only has a clear direction; only these two kinds need the
  // operator's tick.
  return d.change == FigureChange::kBoth || d.change == FigureChange::kUndecided;
}

// The side that changed a figure; where it is the operator's to decide, with
// a box to tick for it when decisions are offered.
std::string changedCell(const FigureDifference& d, bool offered) {
  // The words are looked up with the FigureChange value as the index, so kChangeWords must stay in
  // the order of the enumerators named beside it.
  const std::string words(kChangeWords[static_cast<std::size_t>(d.change)]);
  // Without offered (a table shown while a push is under way), or for a one-sided change, the cell
  // is plain words; otherwise the checkbox posts a "figure" field whose value comes from
  // figureWord, and chosenFigures gathers these on submission.
  if (!offered || !decided(d)) return words;
  return "<label><input type=\"checkbox\" name=\"figure\" value=\"" +
         html(figureWord(d.state_code, d.figure_index)) + "\" aria-label=\"Decide " +
         html(d.state) + " " + std::string(d.figure) + "\"> " + words + "</label>";
}

std::string differencesTable(const ServerComparison& comparison, bool offered) {
  std::string rows;
  for (const FigureDifference& d : comparison.differences) {
    // A missing base, meaning no exchange yet, is shown as "none".
    const std::string base = d.base ? number(*d.base) : "none";
    // Text from the lists and from the answer goes through html before it enters a cell, and
    // data-label names each cell's column.
    rows += "<tr><td data-label=\"File\"><a href=\"" + html(figureLink(d)) + "\"><code>" +
            html(d.file) + "</code></a></td><td data-label=\"State\">" + html(d.state) +
            "</td><td data-label=\"Figure\">" + std::string(d.figure) +
            "</td><td class=\"n\" data-label=\"Here\">" + html(d.here) +
            "</td><td class=\"n\" data-label=\"Last exchanged\">" + html(base) +
            "</td><td class=\"n\" data-label=\"On the server\">" + html(d.there) +
            "</td><td data-label=\"Changed\">" + changedCell(d, offered) + "</td></tr>\n";
  }
  return "<table class=\"stack\">\n<thead><tr><th>File</th><th>State</th><th>Figure</th><th "
         "class=\"n\">Here</th><th class=\"n\">Last exchanged</th><th class=\"n\">On the "
         "server</th><th>Changed</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody>\n</table>\n";
}

// The decisions the page offers, as census pull --save and census push make
// them: each a form of the same POST, the ticked figures its choice.
std::string decisionsForm(const ServerComparison& comparison) {
  // One form with two submit buttons: each button's formaction sends the same ticked boxes to
  // either dhis2/take or dhis2/push, so the operator ticks once and picks the direction with the
  // button.
  return "<form method=\"post\" action=\"dhis2/take\">\n" + differencesTable(comparison, true) +
         "<p><button type=\"submit\" formaction=\"dhis2/take\">Take the server's "
         "figures</button> <button type=\"submit\" formaction=\"dhis2/push\">Send the lists' "
         "figures</button></p>\n</form>\n"
         "<p><strong>Take the server's figures</strong> brings each figure changed on the server "
         "alone, and each ticked, into the lists, as a save that History can undo (<code>census "
         "pull URL --save --take-theirs FIGURE</code>). <strong>Send the lists' figures</strong> "
         "sends each figure changed here alone, and each ticked, to the server (<code>census push "
         "URL --keep-mine FIGURE</code>). A figure changed on both sides since the last exchange, "
         "or held differently with no exchange yet, is yours to decide: neither moves it unless "
         "ticked.</p>\n";
}

// What the last decision said, whole, as census said it.
std::string decisionHtml(const Dhis2Reading::State& state) {
  // A push under way is reported instead of the last decision, because noteDecision replaces the
  // decision when the push ends.
  if (state.pushing) {
    return "<p class=\"notice\" role=\"status\">Sending the lists' figures to the server. <a "
           "href=\"dhis2\">See whether it has answered</a>.</p>\n";
  }
  // decided stays 0 until the first decision is noted, so nothing is shown before one.
  if (state.decided == 0) return "";
  // The decision text is escaped and kept whole in a pre block, as census printed it.
  return "<h2>The last decision</h2>\n<p>At " + momentText(state.decided) +
         ", census said:</p>\n<pre>" + html(state.decision) + "</pre>\n";
}

// The last reading, compared with the lists as they are now.
std::string readingHtml(FileSystem& files, const Dhis2Reading& reading,
                        const Dhis2Reading::State& state) {
  // Cases in order: never read, a reading under way, then a finished reading compared now; a push
  // under way does not hide the last reading.
  if (state.started == 0)
    return "<p>The server has not been read since census serve started.</p>\n";
  if (state.under_way && !state.pushing) {
    // The notice gives the timeout as the longest wait, "for at most 30 s" with a 30-second
    // timeout.
    return "<p class=\"notice\" role=\"status\">Reading the server since " +
           momentText(state.started) + " (for at most " + number(reading.timeout().count()) +
           " s). <a href=\"dhis2\">See whether it has answered</a>.</p>\n";
  }
  const Dhis2Server& server = reading.server();
  // problem is filled step by step: pullAnswerProblem judges the answer, then readBaseOf and
  // compareWithServer may write into it through the pointer, and a non-empty problem stops the
  // chain before the next step runs.
  std::string problem = pullAnswerProblem(state.answer, server.address, !server.token.empty(),
                                          server.ca_file, reading.timeout());
  std::optional<ServerComparison> comparison;
  const std::optional<ExchangeBaseReading> base =
      problem.empty()
          ? readBaseOf(files, {server.address.url, state.mapping.data_set, state.period}, &problem)
          : std::nullopt;
  // The comparison runs only once the base has been read; if either step fails, comparison stays
  // empty.
  if (base) {
    comparison = compareWithServer(files, state.mapping, state.period, state.answer.body,
                                   state.default_uid, &*base, &problem);
  }
  // Whichever step failed, its problem is shown with the reading's start time.
  if (!comparison) {
    return "<p class=\"problem\" role=\"alert\">The reading of " + momentText(state.started) +
           " cannot be shown beside the lists: " + html(problem) + ".</p>\n";
  }
  // A count of 1 reads "1 value" and any other count "values"; differenceSummary words the number
  // of differences.
  std::string body = "<p>Read at " + momentText(state.finished) + ": " +
                     number(comparison->values) + (comparison->values == 1 ? " value" : " values") +
                     " of <code>" + html(state.mapping.data_set) + "</code> for " +
                     html(state.period) + ". Beside the lists as they are now: <strong>" +
                     html(differenceSummary(comparison->differences.size())) + "</strong>.</p>\n";
  if (!comparison->differences.empty()) {
    // While a push is under way the table is shown without boxes or buttons, so no take or push
    // can be posted from it.
    body += state.under_way ? differencesTable(*comparison, false) : decisionsForm(*comparison);
  }
  return body;
}

// No second reading is offered while one is under way.
std::string readButton(const Dhis2Reading::State& state) {
  // Hidden during a reading or a push, since start would begin nothing then.
  if (state.under_way) return "";
  return "<form method=\"post\" action=\"dhis2/read\"><button type=\"submit\">Read the server's "
         "figures</button></form>\n";
}

// The figures ticked on the form.
std::vector<std::string> chosenFigures(const HttpRequest& request) {
  // Every "figure" field of the body, in order and with duplicates kept; other fields are ignored,
  // and an empty list means nothing was ticked.
  std::vector<std::string> figures;
  for (auto& [name, value] : decodeFormFields(request.body)) {
    if (name == "figure") figures.push_back(std::move(value));
  }
  return figures;
}

// 200 when the page itself is asked for, 409 when a read, take or push is posted while census
// serve was started without a server.
HttpAnswer notConfigured(int status) {
  return pageAnswer(status, kTitle,
                    "<p>This page shows where the lists and a DHIS2 server differ, figure by "
                    "figure, once census serve is started with the server and a token file: "
                    "<code>census serve --dhis2 URL --token-file FILE</code>. On the command "
                    "line, <code>census pull URL</code> says the same.</p>\n");
}

}  // namespace

HttpAnswer dhis2Page(FileSystem& files, const Dhis2Reading* reading) {
  // A null reading means census serve has no server, so the page only explains how to start it
  // with one.
  if (reading == nullptr) return notConfigured(200);
  // One copy of the state is taken and passed to every part, so all parts describe the same moment
  // even if the worker finishes while the page is built.
  const Dhis2Reading::State state = reading->state();
  return pageAnswer(200, kTitle,
                    "<p>Server: <code>" + html(reading->server().address.url) + "</code></p>\n" +
                        decisionHtml(state) + readingHtml(files, *reading, state) +
                        readButton(state));
}

HttpAnswer readDhis2(FileSystem& files, Dhis2Reading* reading, std::time_t now) {
  if (reading == nullptr) return notConfigured(409);
  Dhis2Mapping mapping;
  std::ostringstream problem;
  // The mapping is loaded from the files anew for each reading, so a change to it counts from the
  // next read; a failure is answered with 409 and the loader's words.
  if (!loadDhis2Mapping(files, &mapping, problem)) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">The server is not read: " +
                          html(problem.str()) + "</p>\n");
  }
  std::string unreadable;
  // The states held in the lists choose which org units are asked for; where they cannot be read,
  // nothing starts.
  const std::optional<std::set<std::string>> held = statesHeld(files, &unreadable);
  if (!held) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">The server is not read: " +
                          html(unreadable) + "</p>\n");
  }
  // start returns at once and the request runs on the worker; the browser is sent back to the
  // page, which shows the reading as under way.
  reading->start(mapping, dhis2Period(mapping, ""), *held, now);
  return seeOther("/dhis2");
}

HttpAnswer takeFromDhis2(FileSystem& files, Dhis2Reading* reading, const HttpRequest& request,
                         std::time_t now) {
  if (reading == nullptr) return notConfigured(409);
  const Dhis2Reading::State state = reading->state();
  const Dhis2Server& server = reading->server();
  // A take needs a finished reading whose answer has no problem; a reading under way blocks it, a
  // push under way does not.
  if (state.started == 0 || (state.under_way && !state.pushing) ||
      !pullAnswerProblem(state.answer, server.address, !server.token.empty(), server.ca_file,
                         reading->timeout())
           .empty()) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">Nothing is taken: there is no "
                      "reading of the server to take figures from. <a href=\"dhis2\">Read the "
                      "server's figures</a> first.</p>\n");
  }
  std::string unreadable;
  const std::optional<std::set<std::string>> held = statesHeld(files, &unreadable);
  std::ostringstream said;
  // Where the states held cannot be read, that failure becomes the noted decision rather than a
  // 409, so it shows on the page.
  if (!held) {
    said << "census: " << unreadable << "\n";
  } else {
    const PulledAnswer pulled{server.address.url,
                              state.mapping,
                              state.period,
                              *held,
                              state.answer.body,
                              state.default_uid,
                              ""};
    // said is passed as both output streams, so the whole of what comparePulled writes is kept as
    // the decision, with the ticked figures as the operator's choices.
    comparePulled(files, pulled, true, chosenFigures(request), said, said);
  }
  // The decision is kept with its time and shown on the next load of the page.
  reading->noteDecision(said.str(), now);
  return seeOther("/dhis2");
}

HttpAnswer pushToDhis2(FileSystem& files, Dhis2Reading* reading, const HttpRequest& request) {
  if (reading == nullptr) return notConfigured(409);
  Dhis2Mapping mapping;
  std::ostringstream problem;
  // The mapping is read again here, as for a reading; the push itself runs on the worker, and its
  // outcome is noted when it ends.
  if (!loadDhis2Mapping(files, &mapping, problem)) {
    return pageAnswer(
        409, kTitle,
        "<p class=\"problem\" role=\"alert\">Nothing is sent: " + html(problem.str()) + "</p>\n");
  }
  // The operating system's user is passed as the one the push is recorded under; false means a
  // reading or push holds the worker.
  if (!reading->startPush(files, mapping, chosenFigures(request), operatingSystemUser())) {
    return pageAnswer(409, kTitle,
                      "<p class=\"problem\" role=\"alert\">Nothing is sent: a reading or a push "
                      "is under way. <a href=\"dhis2\">See whether it has ended</a>.</p>\n");
  }
  return seeOther("/dhis2");
}

}  // namespace census
