/*
 * Compares the figures a DHIS2 server holds for the mapped data set and period with the state
 * lists, and with save writes the server's figures into them. runPull opens a session, reads the
 * states the lists hold and the server's answer, looks up org units the server does not know, then
 * hands all of it to comparePulled. comparePulled reads the exchange base, builds a
 * ListsAgainstServer comparison, prints each difference, and with save decides figure by figure
 * which to take into a set of (state code, figure index) pairs. listTaking turns that set into
 * each list's new table, addBaseOfList gathers the base those figures set, and the lists and base
 * go through one SaveTransaction.
 */
#include "commands/pull.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "base/exit_status.h"
#include "base/line_fields.h"
#include "base/text.h"
#include "commands/command_files.h"
#include "exchange/folder_mapping.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

// The list as it is once the figures taken from the server are written into
// it: each state held here with the figures taken, and each asked for that
// is held on the server alone, where it holds all four of it as whole
// numbers and every one is taken (else *lacking names it). nullopt where
// nothing is taken.
std::optional<PartialFigureTable> listTaking(
    const StateList& list, const Holdings& here, const Holdings& there,
    const std::set<std::string>& asked, const std::set<std::pair<std::string, std::size_t>>& taken,
    std::string* lacking) {
  // Only states that end with all four figures get an entry; the rest stay empty.
  PartialFigureTable table{};
  bool changed = false;
  // Figures with no numbers, used where the server holds nothing for a state, so none of its
  // figures can be taken.
  const std::array<Held, kFigureCount> none{};
  for (std::size_t i = 0; i < list.states.size(); ++i) {
    const std::string code(list.states[i].iso_code);
    const auto mine = here.find(code);
    const auto theirs = there.find(code);
    const auto& server = theirs == there.end() ? none : theirs->second;
    const bool held_here = mine != here.end();
    // A state not held here is skipped unless asked is empty or names it.
    if (!held_here && !asked.empty() && !asked.contains(code)) continue;
    PopulationFigures figures{};
    bool whole = true;
    bool any = false;
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      // A chosen figure is taken only where the server holds a whole number for it.
      const bool take = taken.contains({code, f}) && server[f].number.has_value();
      any = any || take;
      if (take)
        figures[f] = *server[f].number;
      else if (held_here)
        figures[f] = *mine->second[f].number;
      // whole requires each figure to come from the server or from here; a state held only on the
      // server therefore needs all four taken.
      whole = whole && (take || held_here);
    }
    // Only a state that takes something and ends whole marks the list changed. If the server
    // offers 3 of 4 figures for a state not held here, that state is named in lacking and does not
    // count.
    changed = changed || (any && whole);
    // A held state with nothing taken keeps its own figures, so a rewritten list keeps it intact.
    if (whole) table[i] = figures;
    if (!whole && any) {
      *lacking += (lacking->empty() ? "" : ", ") + std::string(list.states[i].iso_name);
    }
  }
  // nullopt means this list's file is not saved.
  if (!changed) return std::nullopt;
  return table;
}

// Which side changed a figure that differs: "changed on the server".
std::string sideText(const FigureDifference& d) {
  switch (d.change) {
    case FigureChange::kHere:
      return d.one_side ? "here alone" : "changed here";
    case FigureChange::kServer:
      return d.one_side ? "on the server alone" : "changed on the server";
    case FigureChange::kBoth:
      // The base figure that both sides changed from.
      return "changed on both sides since " + std::to_string(*d.base);
    case FigureChange::kNone:
    case FigureChange::kUndecided:
      break;
  }
  // kNone and kUndecided both fall through to this text.
  return "no exchange with the server yet tells which changed";
}

// Adds the base a pull's save of a list sets: each figure the list holds
// as the server does once it is written.
void addBaseOfList(const StateList& list, const PartialFigureTable& table, const Holdings& there,
                   const Dhis2Mapping& mapping, std::vector<BaseFigure>* figures) {
  for (std::size_t i = 0; i < list.states.size(); ++i) {
    const auto server = there.find(std::string(list.states[i].iso_code));
    // Only states written into the table and also held on the server.
    if (!table[i] || server == there.end()) continue;
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const Held& held = server->second[f];
      // A figure joins the base only where the written value equals the server's: a youth of 300
      // kept here against the server's 310 gives no base entry.
      if (held.number != (*table[i])[f]) continue;
      const std::string code(list.states[i].iso_code);
      // "-" stands for a server value with no last_updated.
      figures->push_back({baseKeyOf(mapping, code, f), (*table[i])[f],
                          held.last_updated.empty() ? "-" : held.last_updated});
    }
  }
}

}  // namespace

int runPull(FileSystem& files, const PullRequest& request, const WebPoster& get, std::ostream& out,
            std::ostream& errors) {
  const std::optional<Dhis2Session> session =
      openDhis2Session(files, request.url, request.token_file, request.ca_file, errors);
  if (!session) return kExitUsage;
  const Dhis2Address& address = session->address;
  const Dhis2Mapping& mapping = session->mapping;
  const std::string period = dhis2Period(mapping, request.period);
  std::string unnamed;
  // Parsed here so bad words stop the command before any request; comparePulled parses them again.
  const std::optional<FigureChoice> take_theirs =
      FigureChoice::parse(request.take_theirs, &unnamed);
  if (!take_theirs) {
    errors << "census: --take-theirs " << unnamed << "\n";
    return kExitUsage;
  }

  std::string unreadable;
  // The states the lists hold; the server is asked for these.
  const std::optional<std::set<std::string>> held = statesHeld(files, &unreadable);
  if (!held) {
    errors << "census: " << unreadable << "\n";
    return kExitFailure;
  }
  const std::string where = "census: cannot pull from " + address.url + ": ";
  const std::optional<ServerRead> read =
      readServerFigures(*session, get, period, *held, request.ca_file, request.timeout, "pull",
                        where, "the server's answer", out, errors);
  if (!read) return kExitUsage;
  // unknown is left empty here and filled on the next line.
  PulledAnswer pulled{address.url, mapping, period, *held, read->body, read->default_uid, ""};
  // An org unit the server does not know is left out of its answer without
  // a word (DefaultDataValueSetService.java 2.40.3, getFromUrl; 2.43's
  // decodeIds): where a state asked for has no value at all, its metadata
  // says whether it knows the org unit.
  pulled.unknown = orgUnitsUnknown(read->reading.figures, *held, *session, get, request.ca_file,
                                   request.timeout);
  return comparePulled(files, pulled, request.save, request.take_theirs, out, errors);
}

int comparePulled(FileSystem& files, const PulledAnswer& pulled, bool save,
                  const std::vector<std::string>& take_theirs_words, std::ostream& out,
                  std::ostream& errors) {
  const Dhis2Mapping& mapping = pulled.mapping;
  const std::string& period = pulled.period;
  const std::set<std::string>& held = pulled.asked;
  const std::string& unknown = pulled.unknown;
  std::string unnamed;
  const std::optional<FigureChoice> take_theirs = FigureChoice::parse(take_theirs_words, &unnamed);
  if (!take_theirs) {
    errors << "census: --take-theirs " << unnamed << "\n";
    return kExitUsage;
  }
  std::string unreadable;
  const Exchange exchange{pulled.url, mapping.data_set, period};
  // The base kept for this server, data set and period.
  const std::optional<ExchangeBaseReading> base = readBaseOf(files, exchange, &unreadable);
  if (!base) {
    errors << "census: " << unreadable << "\n";
    return kExitFailure;
  }
  ListsAgainstServer comparison;
  // An answer that is no data value set is a usage exit, as in runPull.
  if (!comparison.readAnswer(pulled.body, mapping, period, pulled.default_uid)) {
    errors << "census: cannot pull from " << pulled.url << ": the server's answer"
           << kNoDataValueSet << "\n";
    return kExitUsage;
  }
  // The base is applied after the answer is read and before the lists are, so each difference can
  // be given the side that changed it.
  comparison.useBase(mapping, &*base);

  std::size_t differ = 0;
  for (const StateList& list : stateLists()) {
    std::size_t list_differs = 0;
    std::string problem;
    // Every list is compared, and their difference counts are summed.
    if (!comparison.readList(files, list, &list_differs, &problem)) {
      errors << "census: " << problem << "\n";
      return kExitFailure;
    }
    differ += list_differs;
  }
  const std::vector<FigureDifference>& differences = comparison.result().differences;
  for (const FigureDifference& d : differences) {
    out << d.file << ": " << d.state << ": " << d.figure << ": " << d.here << " here, " << d.there
        << " on the server" << (base->kept ? " (" + sideText(d) + ")" : "") << "\n";
  }
  if (!unknown.empty()) out << "census pull: the server knows no org unit " << unknown << "\n";
  if (const std::size_t zeros = comparison.result().zeros_unkept; zeros > 0) {
    out << "census pull: " << zeros << (zeros == 1 ? " figure is" : " figures are")
        << " 0 here and none on the server, as DHIS2 keeps a zero it does not count as "
           "significant: taken as the same\n";
  }
  if (const std::size_t not_read = comparison.result().not_read; not_read > 0) {
    out << "census pull: " << not_read << (not_read == 1 ? " value" : " values")
        << " of the mapped data elements under another category option combo or attribute "
           "option combo not read\n";
  }
  out << "census pull: " << comparison.result().values << " values of "
      << safeForScreen(mapping.data_set) << " for " << period << " read from " << pulled.url << ": "
      << differenceSummary(differ) << "\n";
  // Without save, the command succeeds only when nothing differs.
  if (!save) return differ == 0 ? kExitSuccess : kExitFailure;

  // What --save takes: each figure changed on the server alone, and each
  // the operator chose to take over the lists' (every one that differs
  // where the folder keeps no history).
  std::set<std::pair<std::string, std::size_t>> taken;
  std::size_t left_undecided = 0;
  for (const FigureDifference& d : differences) {
    // True for the two cases that need the operator's choice: changed on both sides, or no
    // exchange to tell.
    const bool decided = d.change == FigureChange::kBoth || d.change == FigureChange::kUndecided;
    const Held& theirs = comparison.serverHeld(d.state_code, d.figure_index);
    // A difference is taken when no base is kept, when only the server changed it, or when
    // --take-theirs names it in a case that needs a choice.
    if (!base->kept || d.change == FigureChange::kServer ||
        (decided && take_theirs->names(d.state_code, d.figure_index))) {
      // Only whole numbers are taken. A server value that is present or given twice without a
      // number is counted as left undecided; one the server lacks entirely is not taken, and
      // listTaking keeps the figure held here.
      if (theirs.number) {
        taken.insert({d.state_code, d.figure_index});
      } else if (theirs.present || theirs.twice) {
        ++left_undecided;
        out << "census pull: " << d.state << ", " << d.figure << " is not taken: the server holds "
            << d.there << ", no whole number\n";
      }
    } else if (decided) {
      ++left_undecided;
      out << "census pull: " << d.state << ", " << d.figure << " is not taken (" << sideText(d)
          << "): --take-theirs " << figureWord(d.state_code, d.figure_index)
          << " takes the server's\n";
    }
  }
  if (!base->kept && differ > 0) {
    out << "census pull: this folder kept no history, so no exchange tells a figure changed "
           "here from one changed on the server: every figure that differs is taken; the "
           "history starts with this save\n";
  }
  std::vector<FileReplacement> saves;
  BaseUpdate moved{exchange, {}};
  std::string unfilled;
  for (const StateList& list : stateLists()) {
    std::string lacking;
    // held is passed as asked, so only the states the lists hold, or every state when none, are
    // written.
    const auto table =
        listTaking(list, comparison.here(list), comparison.server(), held, taken, &lacking);
    if (table) {
      saves.push_back(populationFileReplacement(list, *table));
      addBaseOfList(list, *table, comparison.server(), mapping, &moved.figures);
    }
    // The lacking lines are gathered and printed after the loop, before any save.
    if (!lacking.empty()) {
      unfilled += "census pull: " + std::string(list.file_name) + ": " + lacking +
                  " not written: the server does not hold every figure of it\n";
    }
  }
  out << unfilled;
  if (!saves.empty()) {
    SaveTransaction save(files);
    for (const FileReplacement& list : saves) save.replace(list.name, list.content);
    // The base update joins the same transaction as the list files.
    setBaseWhenLocked(save, moved);
    // false: a pull always writes; it has no dry run.
    if (!saveDataFiles(save, false, errors)) return kExitFailure;
    for (const FileReplacement& list : saves) {
      out << "census pull: " << list.name << " saved as the server holds it\n";
    }
  }
  // The exit is a failure when any list could not be filled or any figure was left undecided, even
  // after a successful save.
  return unfilled.empty() && left_undecided == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace census
