// The pages that enter and correct figures: the three lists and the
// facility record, and the census grid beside them.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "base/decimal.h"
#include "base/line_fields.h"
#include "base/text.h"
#include "records/census_grid_file.h"
#include "records/facility_file.h"
#include "records/text_file.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/typing_rules.h"

namespace census {
namespace {

constexpr std::size_t kGridRowsPerPage = 100;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The heads of the figure columns, which a narrow screen shows in each cell.
constexpr std::array<std::string_view, kFigureCount> kFigureLabels = {"Total", "Male", "Female",
                                                                      "Youth"};

// Hands each line on to the form's reading and to the file's check.
class ListFormReading final : public PopulationSink {
 public:
  ListFormReading(const StateList& list, ListOnDisk& disk, PopulationCheck& check)
      : list_(list), disk_(disk), check_(check) {}

  void onRecord(std::size_t line_number, const PopulationLine& line) override {
    check_.onRecord(line_number, line);
    ListOnDisk::Line spot{line_number, positionOfLabel(list_, line.label.word), line.columns, {}};
    if (spot.position < list_.states.size() && !disk_.figures[spot.position] &&
        disk_.unread_line[spot.position] == 0) {
      // Figures not read as written are not shown as the 0s they read as:
      // the state's fields stay empty, and the line stands until it is
      // mended or all four figures are typed.
      if (line.reading.read == kFigureCount && line.reading.all_whole) {
        disk_.figures[spot.position] = line.figures;
      } else {
        disk_.unread_line[spot.position] = line_number;
      }
    } else if (disk_.lines.size() >= ListOnDisk::kMostKept) {
      ++disk_.lines_not_kept;
      return;
    } else {
      spot.position = list_.states.size();
      spot.text = utf8Cut(line.text, 120);
    }
    disk_.lines.push_back(std::move(spot));
  }
  void onBlankLine(std::size_t line_number, std::string_view text) override {
    check_.onBlankLine(line_number, text);
  }

 private:
  const StateList& list_;
  ListOnDisk& disk_;
  PopulationCheck& check_;
};

std::string fieldId(std::size_t position, std::size_t figure) {
  return "s" + number(static_cast<std::int64_t>(position + 1)) + "-" +
         std::string(kFigureNames[figure]);
}

// A figure typed into a form, by the typing rules: blanks around it are let
// go, and an empty field leaves the figure as it was.
struct TypedFigure {
  std::string text;
  std::optional<std::int32_t> value;
  std::string problem;  // "" where it is a figure or empty
};

TypedFigure readTypedFigure(std::string text) {
  const std::optional<std::int32_t> value = figureValue(text);
  std::string problem = figureProblem(text);
  return {std::move(text), value, std::move(problem)};
}

// One state's four fields as the form shows them.
struct RowFields {
  std::array<std::string, kFigureCount> values;
  std::array<std::string, kFigureCount> problems;
  std::array<std::string, kFigureCount> now;    // in the file, where it differs (a conflict)
  std::array<std::string, kFigureCount> mine;   // of a conflict: what was typed, to keep
  std::array<std::string, kFigureCount> shown;  // what the file held as the form was filled
};

// Appends one figure's cell: its field, named for the state and the
// figure, and where the form says so, what is wrong with it and what the
// file now holds. Pages of lists are asked for most, so nothing here makes
// a string of its own.
void appendFigureInput(std::string& out, const StateEntry& state, std::size_t position,
                       std::size_t figure, const RowFields& row) {
  const auto id = [&] {
    out += 's';
    out += std::to_string(position + 1);
    out += '-';
    out += kFigureNames[figure];
  };
  out += "<td class=\"n\" data-label=\"";
  out += kFigureLabels[figure];
  out += "\"><input type=\"text\" inputmode=\"numeric\" data-kind=\"figure\" name=\"";
  id();
  out += "\" id=\"";
  id();
  out += "\" aria-label=\"";
  appendHtml(out, state.iso_name);
  out += ' ';
  out += kFigureNames[figure];
  out += "\" value=\"";
  appendHtml(out, row.values[figure]);
  out += "\" aria-describedby=\"";
  id();
  out += "-error\" aria-invalid=\"";
  out += row.problems[figure].empty() ? "false" : "true";
  out += "\"><span class=\"error\" id=\"";
  id();
  out += "-error\">";
  appendHtml(out, row.problems[figure]);
  out += "</span>";
  if (!row.now[figure].empty()) {
    out += "<span class=\"warning\">now in the file: ";
    appendHtml(out, row.now[figure]);
    out += "</span>";
  }
  if (!row.mine[figure].empty()) {
    out += "<label class=\"keep\"><input type=\"checkbox\" name=\"keep-";
    id();
    out += "\" value=\"";
    appendHtml(out, row.mine[figure]);
    out += "\"> keep mine: ";
    appendHtml(out, row.mine[figure]);
    out += "</label>";
  }
  out += "</td>";
}

std::string figureText(const std::optional<PopulationFigures>& figures, std::size_t figure) {
  return figures ? number((*figures)[figure]) : "";
}

std::string findingList(const ListOnDisk& disk, std::string_view heading) {
  if (disk.findings.empty()) return "";
  std::string text = "<h2>" + html(heading) + "</h2>\n<ul>\n";
  for (const Finding& finding : disk.findings) text += "<li>" + findingHtml(finding) + "</li>\n";
  text += "</ul>\n";
  if (disk.findings_not_kept > 0) {
    text += "<p>&hellip; and " + number(static_cast<std::int64_t>(disk.findings_not_kept)) +
            " more: <code>census check</code> lists them all.</p>\n";
  }
  return text;
}

// "1,2,,4": the figures a form showed, in field order, a state the file
// did not hold as empty ones. A figure holds no comma.
std::string shownField(const StateList& list,
                       const std::array<RowFields, kMostStatesInAList>& rows) {
  std::string shown;
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      if (p + f > 0) shown += ',';
      shown += rows[p].shown[f];
    }
  }
  return shown;
}

// The form of a list: rows filled with the given fields, carrying the
// version and the figures they were filled from.
std::string listForm(const StateList& list, const std::string& version,
                     const std::array<RowFields, kMostStatesInAList>& rows) {
  std::string form = "<form method=\"post\" action=\"lists/" + number(list.number) +
                     "\" novalidate>\n<input type=\"hidden\" name=\"version\" value=\"" +
                     html(version) + "\">\n<input type=\"hidden\" name=\"shown\" value=\"" +
                     html(shownField(list, rows)) +
                     "\">\n<table class=\"figures\">\n<thead><tr><th>State</th><th>Label</th><th "
                     "class=\"n\">Total</th><th class=\"n\">Male</th><th "
                     "class=\"n\">Female</th><th class=\"n\">Youth</th></tr></thead>\n<tbody>\n";
  form.reserve(list.states.size() * 1400);
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    const StateEntry& state = list.states[p];
    form += "<tr id=\"state-" + number(static_cast<std::int64_t>(p + 1)) + "\"><th scope=\"row\">" +
            html(state.iso_name) + "</th><td><code>" + html(state.file_label) + "</code></td>";
    for (std::size_t f = 0; f < kFigureCount; ++f) appendFigureInput(form, state, p, f, rows[p]);
    form += "</tr>\n";
  }
  return form + "</tbody>\n</table>\n<button type=\"submit\">Save</button>\n</form>\n";
}

std::string strayLines(const StateList& list, const ListOnDisk& disk) {
  std::string text;
  for (const ListOnDisk::Line& line : disk.lines) {
    if (line.position < list.states.size()) continue;
    text += "<li id=\"line-" + number(static_cast<std::int64_t>(line.number)) + "\">line " +
            number(static_cast<std::int64_t>(line.number)) + ": <code>" + fileHtml(line.text) +
            "</code></li>\n";
  }
  if (disk.lines_not_kept > 0) {
    text += "<li>&hellip; and " + number(static_cast<std::int64_t>(disk.lines_not_kept)) +
            " more lines</li>\n";
  }
  if (text.empty()) return "";
  return "<p class=\"problem\">These lines of <code>" + std::string(list.file_name) +
         "</code> fill no state of the list (another list's label, or a state given twice); "
         "a save writes the file anew in list order, without them.</p>\n<ul>\n" +
         text + "</ul>\n";
}

std::string fileStatusHtml(std::string_view file_name, const FileState& state) {
  const std::string name = "<code>" + std::string(file_name) + "</code>";
  switch (state.status) {
    case FileStatus::kSaved:
      return "<p>From " + name + ".</p>\n";
    case FileStatus::kNotSavedYet:
      return "<p>" + name + " is not saved yet: the first save makes it.</p>\n";
    case FileStatus::kUnreadable:
      break;
  }
  return "<p class=\"problem\">" + name + " cannot be read: " + html(state.reason) +
         ". Nothing can be saved over it until it can.</p>\n";
}

const StateList* listOf(int list_number) {
  return list_number >= 1 && list_number <= static_cast<int>(kStateListCount)
             ? &stateList(list_number)
             : nullptr;
}

std::string listTitle(const StateList& list) {
  return "List " + number(list.number) + ": " + std::string(list.file_name);
}

// A list's page below its notice: the file's status, its stray lines, the
// form and the check's findings.
std::string listContent(const StateList& list, const ListOnDisk& disk, const std::string& version,
                        const std::array<RowFields, kMostStatesInAList>& rows) {
  return fileStatusHtml(list.file_name, disk.state) + strayLines(list, disk) +
         listForm(list, version, rows) + findingList(disk, "What census check finds in this file");
}

// The notice of a refused save, at the top of the page, with a link to
// each field it concerns; the page's script puts the focus on it.
std::string problemSummary(const std::string& notice, const std::string& links) {
  return "<div class=\"summary\" id=\"problems\" tabindex=\"-1\">\n" + notice +
         (links.empty() ? "" : "<ul>\n" + links + "</ul>\n") + "</div>\n";
}

// A link to a field of the form at page (its address below the root, as
// every link of the pages is).
std::string fieldLink(std::string_view page, const std::string& id, std::string_view name,
                      std::string_view problem) {
  return "<li><a href=\"" + std::string(page) + "#" + id + "\">" + html(name) + ": " +
         html(problem) + "</a></li>\n";
}

HttpAnswer listAnswer(int status, const StateList& list, const ListOnDisk& disk,
                      const std::string& version, const std::string& notice,
                      const std::array<RowFields, kMostStatesInAList>& rows) {
  std::string links;
  const std::string page = "lists/" + number(list.number);
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const std::string name =
          std::string(list.states[p].iso_name) + " " + std::string(kFigureNames[f]);
      if (!rows[p].problems[f].empty()) {
        links += fieldLink(page, fieldId(p, f), name, rows[p].problems[f]);
      }
      if (!rows[p].mine[f].empty()) {
        links += fieldLink(
            page, fieldId(p, f), name,
            "changed in the file to " + rows[p].now[f] + ", by you to " + rows[p].mine[f]);
      }
    }
  }
  const std::string top = status == 200 ? notice : problemSummary(notice, links);
  return pageAnswer(status, listTitle(list), top + listContent(list, disk, version, rows));
}

std::array<RowFields, kMostStatesInAList> rowsFromDisk(const StateList& list,
                                                       const ListOnDisk& disk) {
  std::array<RowFields, kMostStatesInAList> rows;
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      rows[p].values[f] = figureText(disk.figures[p], f);
      rows[p].shown[f] = rows[p].values[f];
    }
  }
  return rows;
}

// "Nearest health facility": a question of the record without the file's
// arrow and colons.
std::string_view facilityCaption(std::size_t i) {
  std::string_view caption = kFacilityCaptions[i];
  caption.remove_prefix(std::string_view("----> ").size());
  caption.remove_suffix(std::string_view(" :: ").size());
  return caption;
}

std::string facilityFieldId(std::size_t i) {
  return "a" + number(static_cast<std::int64_t>(i + 1));
}

struct FacilityOnDisk {
  FileState state;
  std::string version;
  std::array<std::string, kFacilityAnswerCount> answers;
};

class FacilityFormReading final : public FacilitySink {
 public:
  explicit FacilityFormReading(FacilityOnDisk& disk) : disk_(disk) {}
  void onLine(std::size_t number, std::string_view text) override {
    if (number <= kFacilityAnswerCount) {
      disk_.answers[number - 1] = std::string(splitFacilityLine(text).answer);
    }
  }

 private:
  FacilityOnDisk& disk_;
};

// A data file read whole, once, and a copy of it in memory for its reader:
// so the version is that of the very bytes a page shows, and a save from
// the page can be checked against it.
struct FileSnapshot {
  std::optional<FileState> failed;  // where it cannot be read
  std::string version;
  std::optional<std::string> content;  // nothing where there is no file

  // The content for its reader, as the file was found.
  OpenedFile reopen() { return content ? openedContent(std::move(*content)) : OpenedFile{}; }
};

FileSnapshot takeSnapshot(FileSystem& files, const std::string& name) {
  FileSnapshot snapshot;
  OpenedFile opened = files.openForReading(name);
  if (opened.status == OpenStatus::kMissing) {
    snapshot.version = kAbsentVersion;
  } else if (opened.status == OpenStatus::kUnreadable) {
    snapshot.failed = FileState{FileStatus::kUnreadable, opened.reason, false};
  } else {
    std::string content;
    std::string reason;
    if (readInputFile(*opened.file, &content, &reason)) {
      snapshot.version = contentVersion(content);
      snapshot.content = std::move(content);
    } else {
      snapshot.failed = FileState{FileStatus::kUnreadable, reason, !content.empty()};
    }
  }
  return snapshot;
}

ListOnDisk listFromSnapshot(FileSnapshot& snapshot, const StateList& list) {
  ListOnDisk disk;
  disk.version = snapshot.version;
  CheckSummary summary;
  const FindingHandler keep = [&](const Finding& finding) {
    if (disk.findings.size() < ListOnDisk::kMostKept) {
      disk.findings.push_back(finding);
    } else {
      ++disk.findings_not_kept;
    }
  };
  PopulationCheck check(list, summary, keep);
  if (snapshot.failed) {
    disk.state = *snapshot.failed;
  } else {
    ListFormReading reading(list, disk, check);
    disk.state = readPopulationFile(snapshot.reopen(), reading);
  }
  check.finish(disk.state);
  return disk;
}

FacilityOnDisk readFacilityOnDisk(FileSystem& files) {
  FileSnapshot snapshot = takeSnapshot(files, std::string(kFacilityFileName));
  FacilityOnDisk disk;
  disk.version = snapshot.version;
  if (snapshot.failed) {
    disk.state = *snapshot.failed;
  } else {
    FacilityFormReading reading(disk);
    disk.state = readFacilityFile(snapshot.reopen(), reading);
  }
  return disk;
}

using FacilityAnswers = std::array<std::string, kFacilityAnswerCount>;

// The facility form: values in its fields, problems and conflicts beside
// them (now: the file's answer, mine: what was typed, to keep), and the
// answers it was filled from.
struct FacilityFields {
  FacilityAnswers values;
  FacilityAnswers problems;
  FacilityAnswers now;
  FacilityAnswers mine;
  FacilityAnswers shown;
};

HttpAnswer facilityAnswer(int status, const FacilityOnDisk& disk, const std::string& version,
                          const std::string& notice, const FacilityFields& form) {
  const FacilityAnswers& values = form.values;
  const FacilityAnswers& problems = form.problems;
  const FacilityAnswers& now = form.now;
  std::string links;
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string name(facilityCaption(i));
    if (!problems[i].empty()) links += fieldLink("facility", facilityFieldId(i), name, problems[i]);
    if (!form.mine[i].empty()) {
      links += fieldLink("facility", facilityFieldId(i), name,
                         "changed in the file to " + now[i] + ", by you to " + form.mine[i]);
    }
  }
  std::string body = (status == 200 || status == 303 ? notice : problemSummary(notice, links)) +
                     fileStatusHtml(kFacilityFileName, disk.state);
  body +=
      "<form method=\"post\" action=\"facility\" novalidate>\n<input type=\"hidden\" "
      "name=\"version\" value=\"" +
      html(version) + "\">\n<table class=\"stack\">\n<tbody>\n";
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string id = facilityFieldId(i);
    const std::string_view caption = facilityCaption(i);
    body += "<tr id=\"answer-" + number(static_cast<std::int64_t>(i + 1)) +
            "\"><th scope=\"row\"><label for=\"" + id + "\">" + html(caption) +
            "</label></th><td><input type=\"text\" class=\"word\" "
            "data-kind=\"word\" name=\"" +
            id + "\" id=\"" + id + "\" value=\"" + html(values[i]) + "\" aria-describedby=\"" + id +
            "-error\" aria-invalid=\"" + (problems[i].empty() ? "false" : "true") +
            "\"><span class=\"error\" id=\"" + id + "-error\">" + html(problems[i]) + "</span>" +
            (now[i].empty()
                 ? ""
                 : "<span class=\"warning\">now in the file: " + fileHtml(now[i]) + "</span>") +
            (form.mine[i].empty() ? ""
                                  : "<label class=\"keep\"><input type=\"checkbox\" name=\"keep-" +
                                        id + "\" value=\"" + html(form.mine[i]) +
                                        "\"> keep mine: " + html(form.mine[i]) + "</label>") +
            "<input type=\"hidden\" name=\"shown-" + id + "\" value=\"" + html(form.shown[i]) +
            "\"></td></tr>\n";
  }
  body += "</tbody>\n</table>\n<button type=\"submit\">Save</button>\n</form>\n";
  return pageAnswer(status, "Facility record: " + std::string(kFacilityFileName), body);
}

const std::string kSavedNotice = "<p class=\"notice\" role=\"status\">Saved.</p>\n";
const std::string kUnchangedNotice =
    "<p class=\"notice\" role=\"status\">Nothing to save: the file holds these figures "
    "already.</p>\n";

std::string conflictNotice(std::string_view file_name) {
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" + std::string(file_name) +
         "</code> was changed since this form was filled (in another tab, by the dialogue or by "
         "an import), in fields you changed too. Each such field now holds the file's value; "
         "tick <q>keep mine</q> beside it to save yours instead. Your other changes are kept in "
         "the form: Save to save them.</p>\n";
}

std::string refusalNotice(std::string_view why) {
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: " + std::string(why) + ".</p>\n";
}

// A save that failed: 423 where another program holds the file open, which
// closing it mends; 500 otherwise.
int saveFailureStatus(const SaveFailure& failure) {
  return failure.reason.find(kOpenInAnotherProgram) != std::string::npos ? 423 : 500;
}

std::string saveFailureNotice(const SaveFailure& failure) {
  if (failure.decided()) {
    return "<p class=\"problem\" role=\"alert\"><code>" + fileHtml(failure.name) +
           "</code> could not be saved to the end: " + html(failure.reason) +
           ". The save is decided, and the next start of census finishes it.</p>\n";
  }
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" + fileHtml(failure.name) +
         "</code> cannot be saved: " + html(failure.reason) + ".</p>\n";
}

bool queryHas(const HttpRequest& request, std::string_view name) {
  return formField(decodeFormFields(request.query()), name).has_value();
}

// The notice a page shows after a save from its form, by the query of the
// address the save led to.
std::string afterSaveNotice(const HttpRequest& request) {
  if (queryHas(request, "saved")) return kSavedNotice;
  if (queryHas(request, "unchanged")) return kUnchangedNotice;
  return "";
}

// The three-way merge of one field: what the form showed (nullopt where
// it does not say), what was typed ("" for a field left empty) and what
// the file holds now. A field changed here alone takes what was typed; one
// not changed here, or left empty, takes the file's; one changed here and
// in the file to different values is a conflict.
struct MergedField {
  std::string value;
  bool conflict = false;
};
MergedField mergeField(const std::optional<std::string>& shown, const std::string& typed,
                       const std::string& now) {
  if (typed.empty() || typed == now || (shown && typed == *shown)) return {now};
  if (shown && *shown == now) return {typed};
  return {typed, true};
}

using ShownFigures = std::array<std::array<std::string, kFigureCount>, kMostStatesInAList>;

// The figures a list's form says it showed, from its "shown" field; nullopt
// where it has none or not one per field (a form of an older census).
std::optional<ShownFigures> shownFigures(const StateList& list,
                                         const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  ShownFigures shown;
  std::string_view rest = *field;
  for (std::size_t i = 0; i < list.states.size() * kFigureCount; ++i) {
    const std::size_t comma = rest.find(',');
    if ((comma == std::string_view::npos) != (i + 1 == list.states.size() * kFigureCount)) {
      return std::nullopt;
    }
    shown[i / kFigureCount][i % kFigureCount] = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return shown;
}

// What a field of a form stands for: a ticked "keep mine" for the field,
// unless the operator typed something else in the field since the page
// showed it (what was typed last wins).
std::string fieldChosen(const FormFields& fields, const std::string& id,
                        const std::optional<std::string>& shown) {
  const std::string in_field = formField(fields, id).value_or("");
  const std::optional<std::string> kept = formField(fields, "keep-" + id);
  return kept && (!shown || in_field == *shown) ? *kept : in_field;
}

// What a list's form brought: each field as typed, its figure written as the
// file writes it ("" where left empty), and what is wrong with it. A ticked
// "keep mine" stands for the field the operator left as shown.
struct TypedList {
  std::array<RowFields, kMostStatesInAList> rows;
  ShownFigures figures;
  bool all_figures = true;
};
TypedList readTypedList(const StateList& list, const FormFields& fields,
                        const std::optional<ShownFigures>& shown) {
  TypedList typed;
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const std::string id = fieldId(p, f);
      const std::string raw = fieldChosen(
          fields, id, shown ? std::optional<std::string>((*shown)[p][f]) : std::nullopt);
      const TypedFigure figure = readTypedFigure(raw);
      typed.rows[p].values[f] = figure.text;
      typed.rows[p].problems[f] = figure.problem;
      typed.rows[p].shown[f] = shown ? (*shown)[p][f] : "";
      typed.figures[p][f] = figure.value ? number(*figure.value) : "";
      typed.all_figures = typed.all_figures && figure.problem.empty();
    }
  }
  return typed;
}

// A list's form merged with the file as it is now: the table to save, or
// the form to show again, where fields are in conflict (each filled with
// the file's figure, what was typed offered beside it) or a state would be
// saved in part.
struct MergedList {
  PartialFigureTable table;
  std::array<RowFields, kMostStatesInAList> rows;
  std::size_t conflicts = 0;
  bool part_filled = false;
};
MergedList mergeList(const StateList& list, const TypedList& typed,
                     const std::optional<ShownFigures>& shown, bool same_version,
                     const ListOnDisk& disk) {
  MergedList merged;
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    PopulationFigures figures{};
    std::size_t filled = 0;
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const std::string now = figureText(disk.figures[p], f);
      // A form that does not say what it showed showed the file as it is,
      // where its version is the file's.
      const std::optional<std::string> showed = shown          ? std::optional((*shown)[p][f])
                                                : same_version ? std::optional(now)
                                                               : std::nullopt;
      const MergedField field = mergeField(showed, typed.figures[p][f], now);
      RowFields& row = merged.rows[p];
      row.shown[f] = now;
      row.values[f] = field.conflict ? now : field.value;
      if (field.conflict) {
        ++merged.conflicts;
        row.now[f] = now.empty() ? "nothing" : now;
        row.mine[f] = field.value;
      }
      if (!field.value.empty()) {
        ++filled;
        figures[f] = *parseWholeNumber(field.value);
      }
    }
    if (filled == kFigureCount) merged.table[p] = figures;
    if (filled == 0 || filled == kFigureCount) continue;
    merged.part_filled = true;
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      if (merged.rows[p].values[f].empty()) merged.rows[p].problems[f] = "a figure is needed";
    }
  }
  return merged;
}

}  // namespace

std::optional<FileStamp> stampToKeep(const std::optional<FileStamp>& stamp) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return stamp && stamp->settled(now) ? stamp : std::nullopt;
}

ListOnDisk readListOnDisk(FileSystem& files, const StateList& list) {
  FileSnapshot snapshot = takeSnapshot(files, std::string(list.file_name));
  return listFromSnapshot(snapshot, list);
}

HttpAnswer listPage(FileSystem& files, PageMemory& memory, int list_number,
                    const HttpRequest& request, std::string_view base) {
  const StateList* list = listOf(list_number);
  if (list == nullptr) return notFound();
  const std::string notice = afterSaveNotice(request);
  const std::string name(list->file_name);
  PageMemory::Page& kept = memory.lists[static_cast<std::size_t>(list->number - 1)];
  // Taken before the read: a change during it leaves a stamp that differs.
  const std::optional<FileStamp> stamp = files.stampOf(name);
  if (!stamp || kept.stamp != stamp) {
    FileSnapshot snapshot = takeSnapshot(files, name);
    const ListOnDisk disk = listFromSnapshot(snapshot, *list);
    kept.content = listContent(*list, disk, disk.version, rowsFromDisk(*list, disk));
    kept.stamp = snapshot.failed ? std::nullopt : stampToKeep(stamp);
    kept.page = nullptr;
  }
  const std::string last_saved = lastSavedHtml(files, memory, list->file_name);
  if (!notice.empty() || !kept.stamp) {
    return pageAnswer(200, listTitle(*list), notice + last_saved + kept.content);
  }
  // The page as it is asked for most: the whole of it kept, under its base.
  if (!kept.page || kept.page_last_saved != last_saved || kept.page_base != base) {
    HttpAnswer page = pageAnswer(200, listTitle(*list), last_saved + kept.content);
    setPageBase(page, base, "lists/" + number(list->number));
    kept.page = std::make_shared<const std::string>(std::move(page.body));
    kept.page_last_saved = last_saved;
    kept.page_base = base;
  }
  HttpAnswer answer;
  answer.kept_body = kept.page;
  return answer;
}

namespace {

// Why the form may not be saved over a line of the file whose figures
// census could not read as written, where the form does not replace all
// four of them: a save writes what it read, and would write a 0 for
// "twelve-thousand". "" where nothing is in the way.
std::string unreadLineKept(const StateList& list, const ListOnDisk& disk, const TypedList& typed) {
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    if (disk.unread_line[p] == 0) continue;
    const auto& fields = typed.figures[p];
    if (std::all_of(fields.begin(), fields.end(), [](const auto& f) { return !f.empty(); })) {
      continue;
    }
    return "line " + number(static_cast<std::int64_t>(disk.unread_line[p])) + " of " +
           std::string(list.file_name) + ", " + std::string(list.states[p].name) +
           ", holds figures census cannot read as written (census check says which): type all "
           "four of them to replace them, or mend the line first";
  }
  return "";
}

}  // namespace

HttpAnswer saveList(FileSystem& files, int list_number, const HttpRequest& request) {
  const StateList* list = listOf(list_number);
  if (list == nullptr) return notFound();
  const FormFields fields = decodeFormFields(request.body);
  const std::string version = formField(fields, "version").value_or("");
  const auto shown = shownFigures(*list, formField(fields, "shown"));
  TypedList typed = readTypedList(*list, fields, shown);
  if (!typed.all_figures) {
    return listAnswer(
        422, *list, readListOnDisk(files, *list), version,
        refusalNotice("the figures marked below are not whole numbers within 32 bits"), typed.rows);
  }
  // A save that finds the file changed since its read merges again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FileSnapshot snapshot = takeSnapshot(files, std::string(list->file_name));
    const ListOnDisk disk = listFromSnapshot(snapshot, *list);
    if (snapshot.failed) {
      return listAnswer(409, *list, disk, disk.version, refusalNotice("the file cannot be read"),
                        typed.rows);
    }
    MergedList merged = mergeList(*list, typed, shown, version == disk.version, disk);
    if (merged.conflicts > 0) {
      return listAnswer(409, *list, disk, disk.version, conflictNotice(list->file_name),
                        merged.rows);
    }
    if (merged.part_filled) {
      return listAnswer(422, *list, disk, disk.version,
                        refusalNotice("a state is saved with all four figures or none"),
                        merged.rows);
    }
    if (const std::string unread = unreadLineKept(*list, disk, typed); !unread.empty()) {
      return listAnswer(409, *list, disk, disk.version, refusalNotice(unread), merged.rows);
    }
    FileReplacement save = populationFileReplacement(*list, merged.table);
    save.expected_version = disk.version;
    if (contentVersion(files.contentAsWritten(save)) == disk.version) {
      return seeOther("/lists/" + number(list->number) + "?unchanged");
    }
    SaveFailure failure;
    if (files.replaceFiles({&save, 1}, &failure)) {
      return seeOther("/lists/" + number(list->number) + "?saved");
    }
    if (failure.busy()) return busyAnswer(listTitle(*list));
    if (!failure.changed()) {
      return listAnswer(saveFailureStatus(failure), *list, disk, version,
                        saveFailureNotice(failure), typed.rows);
    }
  }
  return busyAnswer(listTitle(*list));
}

HttpAnswer facilityPage(FileSystem& files, const HttpRequest& request) {
  const FacilityOnDisk disk = readFacilityOnDisk(files);
  FacilityFields form;
  form.values = disk.answers;
  form.shown = disk.answers;
  return facilityAnswer(200, disk, disk.version, afterSaveNotice(request), form);
}

HttpAnswer saveFacility(FileSystem& files, const HttpRequest& request) {
  const FormFields fields = decodeFormFields(request.body);
  const std::string version = formField(fields, "version").value_or("");
  FacilityFields typed;
  std::array<std::optional<std::string>, kFacilityAnswerCount> shown;
  bool all_words = true;
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string id = facilityFieldId(i);
    shown[i] = formField(fields, "shown-" + id);
    typed.values[i] = fieldChosen(fields, id, shown[i]);
    typed.problems[i] = answerProblem(typed.values[i]);
    typed.shown[i] = shown[i].value_or("");
    all_words = all_words && typed.problems[i].empty();
  }
  if (!all_words) {
    return facilityAnswer(422, readFacilityOnDisk(files), version,
                          refusalNotice("each answer is one word, as the file keeps it"), typed);
  }
  // A save that finds the file changed since its read merges again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const FacilityOnDisk disk = readFacilityOnDisk(files);
    if (disk.state.status == FileStatus::kUnreadable) {
      return facilityAnswer(409, disk, disk.version, refusalNotice("the file cannot be read"),
                            typed);
    }
    FacilityFields merged;
    std::size_t conflicts = 0;
    for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
      const std::string& now = disk.answers[i];
      const MergedField field = mergeField(shown[i]                  ? shown[i]
                                           : version == disk.version ? std::optional(now)
                                                                     : std::nullopt,
                                           typed.values[i], now);
      merged.shown[i] = now;
      merged.values[i] = field.conflict ? now : field.value;
      if (field.conflict) {
        ++conflicts;
        merged.now[i] = now.empty() ? "nothing" : now;
        merged.mine[i] = field.value;
      }
      if (merged.values[i].empty()) merged.problems[i] = "an answer needs one word";
    }
    if (conflicts > 0) {
      return facilityAnswer(409, disk, disk.version, conflictNotice(kFacilityFileName), merged);
    }
    if (std::any_of(merged.problems.begin(), merged.problems.end(),
                    [](const std::string& problem) { return !problem.empty(); })) {
      return facilityAnswer(422, disk, disk.version,
                            refusalNotice("the record is saved with all six answers"), merged);
    }
    FileReplacement save = facilityFileReplacement(merged.values);
    save.expected_version = disk.version;
    // Nothing to save: no entry in the history, and the page says so.
    if (contentVersion(files.contentAsWritten(save)) == disk.version) {
      return seeOther("/facility?unchanged");
    }
    SaveFailure failure;
    if (files.replaceFiles({&save, 1}, &failure)) return seeOther("/facility?saved");
    if (failure.busy()) return busyAnswer("Facility record");
    if (!failure.changed()) {
      return facilityAnswer(saveFailureStatus(failure), disk, version, saveFailureNotice(failure),
                            typed);
    }
  }
  return busyAnswer("Facility record");
}

namespace {

class GridPageReading final : public CensusGridSink {
 public:
  GridPageReading(std::size_t first, std::string& rows) : first_(first), rows_(rows) {}
  void onRow(std::size_t number, std::string_view, const CensusGridRow& row,
             const IntegerReading&) override {
    last_ = number;
    if (number < first_) return;
    rows_ += "<tr id=\"row-" + std::to_string(number) + "\"><th scope=\"row\">" +
             std::to_string(number) + "</th>";
    for (const std::int32_t value : row)
      rows_ += "<td class=\"n\">" + std::to_string(value) + "</td>";
    rows_ += "</tr>\n";
  }
  // The rows after the page's are only counted.
  bool wantsMoreRows() const override { return last_ + 1 < first_ + kGridRowsPerPage; }
  void onLineCount(std::size_t lines) override { count_ = lines; }
  std::size_t count() const { return count_; }

 private:
  std::size_t first_;
  std::string& rows_;
  std::size_t last_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

HttpAnswer gridPage(FileSystem& files, const HttpRequest& request) {
  const std::string page_text = formField(decodeFormFields(request.query()), "page").value_or("1");
  const std::optional<std::int32_t> page = parseWholeNumber(page_text);
  if (!page || *page < 1) return notFound();
  const std::size_t first = (static_cast<std::size_t>(*page) - 1) * kGridRowsPerPage + 1;
  std::string rows;
  GridPageReading reading(first, rows);
  const FileState state = readCensusGridFile(files, reading);
  std::string body = fileStatusHtml(kCensusGridFileName, state);
  body +=
      "<p>The census grid is prepared outside census and only shown here: line by line, one "
      "value for each state of list 1.</p>\n";
  const std::size_t pages =
      std::max<std::size_t>(1, (reading.count() + kGridRowsPerPage - 1) / kGridRowsPerPage);
  if (static_cast<std::size_t>(*page) > pages) return notFound();
  std::string links =
      "<p>Rows " + number(static_cast<std::int64_t>(std::min(first, reading.count()))) + " to " +
      number(static_cast<std::int64_t>(std::min(first + kGridRowsPerPage - 1, reading.count()))) +
      " of " + number(static_cast<std::int64_t>(reading.count())) + ".";
  if (*page > 1) links += " <a href=\"grid?page=" + number(*page - 1) + "\">Previous page</a>";
  if (static_cast<std::size_t>(*page) < pages) {
    links += " <a href=\"grid?page=" + number(*page + 1) + "\">Next page</a>";
  }
  links += "</p>\n";
  body += links +
          "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Rows of the "
          "census grid\">\n<table class=\"grid\">\n<thead><tr><th>Line</th>";
  for (const StateEntry& state : stateList(1).states) {
    body += "<th class=\"n\" scope=\"col\">" + html(state.name) + "</th>";
  }
  body += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n</div>\n" + links;
  return pageAnswer(200, "Census grid: " + std::string(kCensusGridFileName), body);
}

}  // namespace census
