// The pages of the three lists: a form of each list's figures, with the
// file's stray lines and its check's findings, and its save.
#include <array>
#include <chrono>
#include <string>

#include "base/decimal.h"
#include "base/line_fields.h"
#include "base/text.h"
#include "records/text_file.h"
#include "web/form_save.h"
#include "web/list_on_disk.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/typing_rules.h"

namespace census {
namespace {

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
  const std::string page = "/lists/" + number(list->number);
  return saveForm(files, page, listTitle(*list), [&]() -> FormSaveTry {
    FileSnapshot snapshot = takeSnapshot(files, std::string(list->file_name));
    const ListOnDisk disk = listFromSnapshot(snapshot, *list);
    const auto formAgain = [&](int status, const std::string& notice,
                               const std::array<RowFields, kMostStatesInAList>& rows) {
      return FormSaveTry::ending(listAnswer(status, *list, disk, disk.version, notice, rows));
    };
    if (snapshot.failed) {
      return formAgain(409, refusalNotice("the file cannot be read"), typed.rows);
    }
    MergedList merged = mergeList(*list, typed, shown, version == disk.version, disk);
    if (merged.conflicts > 0) return formAgain(409, conflictNotice(list->file_name), merged.rows);
    if (merged.part_filled) {
      return formAgain(422, refusalNotice("a state is saved with all four figures or none"),
                       merged.rows);
    }
    if (const std::string unread = unreadLineKept(*list, disk, typed); !unread.empty()) {
      return formAgain(409, refusalNotice(unread), merged.rows);
    }
    return FormSaveTry::saving(populationFileReplacement(*list, merged.table), disk.version,
                               [&, disk](const SaveFailure& failure) {
                                 return listAnswer(saveFailureStatus(failure), *list, disk, version,
                                                   saveFailureNotice(failure), typed.rows);
                               });
  });
}

}  // namespace census
