/*
 * Turns a CSV text into the figure tables of the state lists and, where no problem is found,
 * replaces those lists' population files in one save. runImport reads the input, taking at most
 * one byte past the size limit, and hands it to importCsv, which first calls planImport.
 * planImport converts the text to UTF-8, locates the needed columns with Import::readHeader, feeds
 * every later record to readRow, then runs checkComplete and builds an ImportPlan. One Import
 * object gathers both the problems and each list's figures as rows arrive, so errors are written
 * as they are found, and only the plan's ok decides whether importReplacements' files are saved.
 */
#include "commands/import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/exit_status.h"
#include "base/line_fields.h"
#include "base/text.h"
#include "commands/command_files.h"
#include "records/csv.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

// A CSV of every figure of the three lists is a few kilobytes; this is
// plenty, and bounds what an import holds in memory.
constexpr std::size_t kMostImportBytes = 16 * 1024 * 1024;

// How a column of the CSV names a state of a list.
struct StateNaming {
  // The header name, matched after trimming and ASCII lowering; of picks the text of a StateEntry
  // that a cell in this column must equal.
  std::string_view column;
  std::string_view (*of)(const StateEntry& state);
};

// Index 0 must stay the label: statePosition strips a formula guard only for n == 0. When a row
// fills several namings, this order also decides which one a mismatch is reported against.
constexpr std::array<StateNaming, 3> kNamings = {{
    {"label", [](const StateEntry& state) { return state.file_label; }},
    {"iso_code", [](const StateEntry& state) { return state.iso_code; }},
    {"state", [](const StateEntry& state) { return state.iso_name; }},
}};

// The largest size_t, which no field index reaches, so it cannot be confused with a real column.
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// Where each needed column stands in the rows.
struct Columns {
  std::size_t list = kNoColumn;
  // The struct leaves both arrays unset; readHeader fills them with kNoColumn before matching any
  // name.
  std::array<std::size_t, kNamings.size()> namings;
  std::array<std::size_t, kFigureCount> figures;
  // readRow refuses rows with fewer fields than this, so every stored index is in range for the
  // rows it reads; extra fields are allowed and ignored.
  std::size_t count = 0;  // fields in the header
};

// Strips only spaces and tabs, at both ends; " 12\t" gives "12", and an all-blank text gives "".
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A label exported behind an apostrophe, so no spreadsheet ran it, is the
// label without it.
std::string_view withoutFormulaGuard(std::string_view label) {
  // Drops the apostrophe only when =, +, - or @ follows it: "'=A1" becomes "=A1", while "'x" and a
  // lone "'" are kept unchanged.
  if (label.size() > 1 && label[0] == '\'' &&
      std::string_view("=+-@").find(label[1]) != std::string_view::npos) {
    label.remove_prefix(1);
  }
  return label;
}

// Call readHeader once, then readRow for each later record, then checkComplete and sayUnlisted,
// and finally plan.
class Import {
 public:
  Import(const std::string& source, std::ostream& errors)
      : source_(safeForScreen(source)), errors_(errors) {}

  bool failed() const { return problems_ > 0; }

  // Says a problem, as long as no more than kMostProblemsListed have been.
  void error(std::size_t line, const std::string& message) {
    // Every problem is counted, even past the listing limit, so failed() and sayUnlisted see the
    // full number.
    if (++problems_ <= kMostProblemsListed) {
      errors_ << source_ << ":" << line << ": error: " << message << "\n";
    }
  }

  // After the last problem: how many were not listed.
  void sayUnlisted() {
    if (problems_ <= kMostProblemsListed) return;
    // With 130 problems, 100 are listed and this line adds "… and 30 more".
    errors_ << source_ << ": \u2026 and " << problems_ - kMostProblemsListed << " more\n";
  }

  // Says each name the header gives more than one column, once, in the
  // order of their second columns; returns whether there was one. Time in
  // proportion to the names, however many and however repeated.
  bool sayRepeatedNames(std::size_t line, const std::vector<std::string>& names) {
    struct Seen {
      std::size_t first = 0;
      std::size_t second = 0;
      std::size_t count = 0;
    };
    // Keys are views into names, which outlives the map, so no name is copied.
    std::unordered_map<std::string_view, Seen> seen;
    seen.reserve(names.size());
    std::vector<std::string_view> repeated;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Blank header names are never reported as repeats, so several empty columns pass this
      // check.
      if (names[i].empty()) continue;
      Seen& name = seen[names[i]];
      if (name.count == 0) name.first = i;
      // A name is pushed exactly once, at its second occurrence; this gives one report per name,
      // in the order of second columns.
      if (name.count == 1) {
        name.second = i;
        repeated.push_back(names[i]);
      }
      ++name.count;
    }
    for (const std::string_view name : repeated) {
      const Seen& at = seen[name];
      const std::string fields =
          "fields " + std::to_string(at.first + 1) + " and " + std::to_string(at.second + 1);
      error(line,
            "the header names the column " + quotedForScreen(name) +
                (at.count == 2 ? " twice, as " + fields
                               : " " + std::to_string(at.count) + " times, first as " + fields));
    }
    return !repeated.empty();
  }

  // Finds the needed columns by the header's names; says which are missing.
  std::optional<Columns> readHeader(const CsvRecord& header) {
    Columns columns;
    columns.namings.fill(kNoColumn);
    columns.figures.fill(kNoColumn);
    columns.count = header.fields.size();
    std::vector<std::string> names;
    names.reserve(header.fields.size());
    for (const std::string& field : header.fields) names.push_back(asciiLowered(trimmed(field)));
    // A repeated name yields no Columns, so planImport then skips every row.
    if (sayRepeatedNames(header.line, names)) return std::nullopt;
    // Repeated names are already refused, so each needed name matches at most one index and the
    // direction of this walk does not change the result.
    for (std::size_t i = names.size(); i-- > 0;) {
      const std::string& name = names[i];
      if (name == "list") columns.list = i;
      for (std::size_t n = 0; n < kNamings.size(); ++n) {
        if (name == kNamings[n].column) columns.namings[n] = i;
      }
      for (std::size_t f = 0; f < kFigureCount; ++f) {
        if (name == kFigureNames[f]) columns.figures[f] = i;
      }
    }
    std::vector<std::string> missing;
    if (columns.list == kNoColumn) missing.push_back("'list'");
    // Any non-empty subset of the three naming columns is enough.
    if (std::all_of(columns.namings.begin(), columns.namings.end(),
                    [](std::size_t c) { return c == kNoColumn; })) {
      missing.push_back("one of 'label', 'iso_code' and 'state'");
    }
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      if (columns.figures[f] == kNoColumn)
        missing.push_back("'" + std::string(kFigureNames[f]) + "'");
    }
    // Every missing column is reported at once, all at the header's line.
    for (const std::string& name : missing) error(header.line, "the header has no column " + name);
    if (!missing.empty()) return std::nullopt;
    return columns;
  }

  void readRow(const CsvRecord& row, const Columns& columns) {
    // This test comes before the field-count check, so a short line that is blank in every field
    // is skipped without an error.
    if (std::all_of(row.fields.begin(), row.fields.end(),
                    [](const std::string& field) { return trimmed(field).empty(); })) {
      return;
    }
    if (row.fields.size() < columns.count) {
      error(row.line, "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
                          std::to_string(columns.count));
      return;
    }
    const std::string list_text = trimmed(row.fields[columns.list]);
    const std::optional<std::int32_t> number = parseWholeNumber(list_text);
    // Accepts only 1 through kStateListCount; a non-number fails the same way.
    if (!number || *number < 1 || *number > static_cast<std::int32_t>(kStateListCount)) {
      error(row.line, "list " + quotedForScreen(list_text) + " is not 1, 2 or 3");
      return;
    }
    const StateList& list = stateList(*number);
    Entry& entry = lists_[static_cast<std::size_t>(list.number - 1)];
    // The list counts as appearing from its first row, even if that row names no valid state;
    // checkComplete, plan and anyList all rely on this.
    if (entry.first_line == 0) entry.first_line = row.line;
    // The state is looked up before the figures are parsed, so a row's naming problems and figure
    // problems are all reported together.
    const std::optional<std::size_t> position = statePosition(row, columns, list);
    PopulationFigures figures{};
    bool figures_read = true;
    // Every figure is parsed even after one fails, so each bad cell gets its own error; a failed
    // figure holds 0 but is never stored.
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      const std::string text = trimmed(row.fields[columns.figures[f]]);
      const std::optional<std::int32_t> value = parseWholeNumber(text);
      if (!value) {
        error(row.line, std::string(kFigureNames[f]) + " " + quotedForScreen(text) +
                            " is not a whole number within 32 bits");
        figures_read = false;
      }
      figures[f] = value.value_or(0);
    }
    if (!position) return;
    const std::size_t earlier = entry.lines[*position];
    // A duplicate row is refused; the first row's figures are kept, and the message names the line
    // they came from.
    if (earlier != 0) {
      error(row.line, "'" + std::string(list.states[*position].file_label) + "' of list " +
                          std::to_string(list.number) + " is given twice, first on line " +
                          std::to_string(earlier));
      return;
    }
    // The line is recorded even when a figure failed, so the state is not also reported as
    // missing; the plan still fails, because a problem was counted.
    entry.lines[*position] = row.line;
    if (figures_read) entry.table[*position] = figures;
  }

  // After the last row: each list that appeared must be complete.
  void checkComplete() {
    // Lists that never appeared are skipped and left unchanged on disk.
    for (const StateList& list : stateLists()) {
      const Entry& entry = lists_[static_cast<std::size_t>(list.number - 1)];
      if (entry.first_line == 0) continue;
      std::vector<std::string_view> missing;
      for (std::size_t i = 0; i < list.states.size(); ++i) {
        if (entry.lines[i] == 0) missing.push_back(list.states[i].file_label);
      }
      if (missing.empty()) continue;
      std::string names;
      for (const std::string_view name : missing)
        names += (names.empty() ? "" : ", ") + std::string(name);
      // If list 2 has 16 states and 14 are given, this reports "lacks 2 of its 16 states: A, B" at
      // the line where list 2 first appeared.
      error(entry.first_line, "list " + std::to_string(list.number) + " lacks " +
                                  std::to_string(missing.size()) + " of its " +
                                  std::to_string(list.states.size()) + " states: " + names);
    }
  }

  // The figures of every list that appeared.
  ImportPlan plan() const {
    ImportPlan plan;
    // The tables are filled even when ok is false; importCsv checks ok before it saves anything.
    plan.ok = !failed();
    for (std::size_t i = 0; i < kStateListCount; ++i) {
      if (lists_[i].first_line != 0) plan.lists[i] = lists_[i].table;
    }
    return plan;
  }

  // True once any row has carried a valid list number.
  bool anyList() const {
    return std::any_of(lists_.begin(), lists_.end(),
                       [](const Entry& e) { return e.first_line != 0; });
  }

 private:
  struct Entry {
    std::size_t first_line = 0;                           // 0: the list does not appear
    // 0 means the state has not been given yet; entries are indexed by the state's position in its
    // list, and the array is sized for the longest list.
    std::array<std::size_t, kMostStatesInAList> lines{};  // where each state was given
    FigureTable table{};
  };

  // The position of the state that the row's naming columns name.
  std::optional<std::size_t> statePosition(const CsvRecord& row, const Columns& columns,
                                           const StateList& list) {
    std::optional<std::size_t> position;
    std::string first_name;
    // Blank naming cells are skipped; every filled one must name the same state of this list.
    for (std::size_t n = 0; n < kNamings.size(); ++n) {
      if (columns.namings[n] == kNoColumn) continue;
      std::string name = trimmed(row.fields[columns.namings[n]]);
      if (name.empty()) continue;
      if (n == 0) name = std::string(withoutFormulaGuard(name));
      const auto found =
          std::find_if(list.states.begin(), list.states.end(),
                       [&](const StateEntry& s) { return kNamings[n].of(s) == name; });
      const std::string named = std::string(kNamings[n].column) + " " + quotedForScreen(name);
      if (found == list.states.end()) {
        error(row.line, named + " is no state of list " + std::to_string(list.number));
        return std::nullopt;
      }
      const std::size_t at = static_cast<std::size_t>(found - list.states.begin());
      // first_name is the first filled naming in kNamings order, so a mismatch always cites that
      // one first.
      if (position && *position != at) {
        error(row.line, first_name + " and " + named + " name different states");
        return std::nullopt;
      }
      position = at;
      if (first_name.empty()) first_name = named;
    }
    // Reached when every naming cell of the row is blank.
    if (!position) error(row.line, "the row names no state");
    return position;
  }

  static constexpr std::size_t kMostProblemsListed = 100;

  std::string source_;
  std::ostream& errors_;
  std::size_t problems_ = 0;
  // Indexed by list number - 1.
  std::array<Entry, kStateListCount> lists_;
};

}  // namespace

ImportPlan planImport(std::string_view text, const std::string& source, std::ostream& errors) {
  Import import(source, errors);
  // The reader reads from csv, which must outlive it.
  const std::string csv = csvTextAsUtf8(text);
  CsvReader reader(csv, csvSeparator(csv));
  CsvRecord record;
  std::optional<Columns> columns;
  // The empty-file error is given only when the reader reports no error; a reader error is
  // reported after the loop.
  if (reader.next(record)) {
    columns = import.readHeader(record);
  } else if (reader.error().empty()) {
    import.error(1, "the file is empty; it needs a header and a row per state");
  }
  // Rows are still consumed when the header failed, so a reader error later in the text is still
  // reported.
  while (reader.next(record)) {
    if (columns) import.readRow(record, *columns);
  }
  if (!reader.error().empty()) import.error(record.line, reader.error());
  if (columns) {
    import.checkComplete();
    // "no rows to import" appears only when the header was good, no list appeared, and nothing
    // else went wrong.
    if (!import.anyList() && !import.failed()) import.error(record.line, "no rows to import");
  }
  import.sayUnlisted();
  // The plan is returned even on failure, with ok false.
  return import.plan();
}

// Files come out in stateLists order, and only for lists whose table is set.
std::vector<FileReplacement> importReplacements(const ImportPlan& plan) {
  std::vector<FileReplacement> saves;
  for (const StateList& list : stateLists()) {
    const auto& table = plan.lists[static_cast<std::size_t>(list.number - 1)];
    if (table) saves.push_back(populationFileReplacement(list, *table));
  }
  return saves;
}

int importCsv(FileSystem& files, std::string_view text, const std::string& source, bool dry_run,
              std::ostream& out, std::ostream& errors) {
  const ImportPlan plan = planImport(text, source, errors);
  // Any problem at all means nothing is saved.
  if (!plan.ok) return kExitFailure;
  SaveTransaction save(files);
  for (const FileReplacement& list : importReplacements(plan)) {
    save.replace(list.name, list.content);
  }
  if (!saveDataFiles(save, dry_run, errors)) return kExitFailure;
  for (const StateList& list : stateLists()) {
    if (!plan.lists[static_cast<std::size_t>(list.number - 1)]) continue;
    // Completeness was checked, so the count is every state of the list.
    out << list.file_name << ": " << list.states.size()
        << (dry_run ? " states checked, not saved\n" : " states saved\n");
  }
  out << "The figures are not judged here: run 'census check' for its warnings.\n";
  return kExitSuccess;
}

int runImport(FileSystem& files, const std::string& input, bool dry_run, std::istream& in,
              std::ostream& out, std::ostream& errors) {
  std::string text;
  const std::string source = input == "-" ? "<stdin>" : input;
  bool whole = true;
  if (input == "-") {
    // One byte more than is allowed tells a CSV that is too large.
    text.resize(kMostImportBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount shrinks text to the bytes actually read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    whole = text.size() <= kMostImportBytes;
  } else {
    std::string reason;
    // The same one-byte-over limit as standard input, so the size test below can tell an oversized
    // file.
    if (!readWholeFile(files, input, &text, &reason, kMostImportBytes + 1)) {
      errors << "census: " << safeForScreen(input) << ": " << reason << "\n";
      // An unreadable file is a usage exit, while an oversized one is a failure.
      return kExitUsage;
    }
    whole = text.size() <= kMostImportBytes;
  }
  if (!whole) {
    // 16 MiB is kMostImportBytes.
    errors << "census: " << safeForScreen(source)
           << ": larger than 16 MiB, which no census CSV is (all the figures of the three lists "
              "take a few kilobytes); nothing was read further\n";
    return kExitFailure;
  }
  return importCsv(files, text, source, dry_run, out, errors);
}

}  // namespace census
