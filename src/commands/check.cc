/*
 * Checks the census data files and reports each fault as a finding. checkDataFiles walks every
 * state list's population file, then the census grid file, the facility file and the history log.
 * Each reader calls back a check object line by line, and that object's finish gets the file's
 * state once reading ends. Each call builds a short-lived Reporter that counts the finding by rule
 * and severity in the one CheckSummary they all share, then hands it straight to the handler, so
 * findings arrive in file order. runCheck prints each finding as it comes, then the summary, and
 * fails where any error was found.
 */
#include "commands/check.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/decimal.h"
#include "base/line_fields.h"
#include "base/output_buffer.h"
#include "base/text.h"
#include "commands/command_files.h"
#include "records/census_grid_file.h"
#include "records/facility_file.h"
#include "records/history.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

// One rule's short code and its severity. The code is printed in brackets after each finding and
// in the per-rule counts; the severity decides whether the rule counts as an error or a warning.
struct RuleInfo {
  std::string_view code;
  Severity severity;
};

// Indexed by Rule.
constexpr std::array<RuleInfo, kRuleCount> kRules = {{
#define CENSUS_RULE_INFO(name, code, severity) {code, Severity::severity},
    CENSUS_FOREACH_CHECK_RULE(CENSUS_RULE_INFO)
#undef CENSUS_RULE_INFO
}};

// A word from a file, safe on any screen.
std::string quoted(std::string_view text) { return quotedForScreen(text); }

// A text of the program's own, whole.
std::string quotedOwn(std::string_view text) { return "'" + std::string(text) + "'"; }

// Joins items as "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A separator goes before every item but the first: the last gets " and ", the others ", ". So
    // {"a", "b", "c"} gives "a, b and c", and no items give "".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// Counts findings and hands them on.
class Reporter {
 public:
  // The reporter holds the file name, summary and handler by reference, so all three must outlive
  // it; each check makes one per call.
  Reporter(std::string_view file, CheckSummary& summary,
           const std::function<void(const Finding&)>& on_finding)
      : file_(file), summary_(summary), on_finding_(on_finding) {}

  void report(std::size_t line, std::size_t column, Rule rule, std::string message) {
    ++summary_.counts[static_cast<std::size_t>(rule)];
    // Any rule whose severity is not kError counts as a warning.
    ++(ruleSeverity(rule) == Severity::kError ? summary_.errors : summary_.warnings);
    on_finding_(Finding{file_, line, column, rule, std::move(message)});
  }

 private:
  std::string_view file_;
  CheckSummary& summary_;
  const std::function<void(const Finding&)>& on_finding_;
};

// How one kind of line names the integers it holds.
struct IntegerNames {
  std::string_view noun;               // "figure" or "value"
  std::string (*name)(std::size_t i);  // of the i-th (0-based): "male", "column 3 (Kwara)"
  bool names_runs;  // whether a run of them is named by its ends: "columns 4 to 16"
};

// The integers from first to the last of count, by name.
std::string namesFrom(const IntegerNames& names, std::size_t first, std::size_t count) {
  // A run is named by its ends only where at least two integers remain. First 3 of 16 gives
  // "columns 4 to 16", while first 15 of 16 falls through and names the one column.
  if (names.names_runs && first + 1 < count) {
    return "columns " + number(static_cast<std::int64_t>(first + 1)) + " to " +
           number(static_cast<std::int64_t>(count));
  }
  std::vector<std::string> named;
  for (std::size_t i = first; i < count; ++i) named.push_back(names.name(i));
  return joined(named);
}

// The integers of a line as the listing reads them, judged: returns false
// where they are not what the file says (one finding, at the first fault).
bool judgeIntegers(Reporter& reporter, std::size_t line_number, const IntegerReading& reading,
                   std::span<const std::int32_t> values, std::span<const std::size_t> columns,
                   const IntegerNames& names, Rule missing_rule) {
  const std::size_t count = values.size();
  const bool stopped = reading.problem != FieldProblem::kNone;
  const std::string after_it = " and 0 for the " + std::string(names.noun) + "s after it";
  // A word read only in part is reported first, unless reading stopped at an earlier word. Its
  // finding takes the place of any stop later on the line.
  if (!reading.all_whole && (!stopped || reading.first_part.column <= reading.stop.column)) {
    // A word the listing takes in part ("12abc", "1,200", "12-5").
    const WordSpot word = reading.first_part;
    std::vector<std::string> read;
    std::size_t last = 0;
    // The values the listing took from that word are those whose column falls within the word's
    // bytes; last keeps the index of the final one.
    for (std::size_t i = 0; i < reading.read; ++i) {
      if (columns[i] >= word.column && columns[i] < word.column + word.word.size()) {
        read.push_back(number(values[i]));
        last = i;
      }
    }
    // Where reading also stopped at this very word and values remain after it, the message adds
    // that they read as 0.
    const bool stopped_here = stopped && reading.stop.column == word.column;
    reporter.report(line_number, word.column + 1, Rule::kNotANumber,
                    quoted(word.word) + " is not a whole number; the listing reads " +
                        joined(read) + (stopped_here && last + 1 < count ? after_it : ""));
    return false;
  }
  // With no partial word and no stop, every value was read whole.
  if (!stopped) return true;
  // read counts the values taken before the stop, so it is also the 0-based index of the value
  // that failed.
  const std::size_t failed = reading.read;
  const std::string zero_from_here =
      failed + 1 < count ? "0 for it and the " + std::string(names.noun) + "s after it"
                         : "0 for it";
  switch (reading.problem) {
    case FieldProblem::kNotANumber:
      reporter.report(line_number, reading.stop.column + 1, Rule::kNotANumber,
                      quoted(reading.stop.word) + " is not a whole number; the listing reads " +
                          zero_from_here);
      break;
    case FieldProblem::kOutOfRange:
      reporter.report(line_number, reading.stop.column + 1, Rule::kOutOfRange,
                      quoted(reading.stop.word) +
                          " lies outside the 32-bit range; the listing reads " + zero_from_here);
      break;
    // Any other problem means the line ran out of words. That gives a finding on the whole line
    // (column 0) under the caller's rule, naming the values from failed onward; 2 of 4 figures
    // names the last two.
    default:
      reporter.report(line_number, 0, missing_rule,
                      "only " + number(static_cast<std::int64_t>(failed)) + " of " +
                          number(static_cast<std::int64_t>(count)) + " " + std::string(names.noun) +
                          "s; the listing reads 0 for " + namesFrom(names, failed, count));
  }
  return false;
}

void judgeTrailing(Reporter& reporter, std::size_t line_number, const WordSpot& trailing,
                   std::string_view last_name) {
  // An empty word means nothing followed the last value.
  if (trailing.word.empty()) return;
  reporter.report(line_number, trailing.column + 1, Rule::kTrailingText,
                  "text after the " + std::string(last_name) + ", " + quoted(trailing.word) +
                      ", which the listing ignores");
}

void judgeNegatives(Reporter& reporter, std::size_t line_number,
                    std::span<const std::int32_t> values, std::span<const std::size_t> columns,
                    const IntegerNames& names) {
  // Each negative value is its own finding at its own column. The caller passes only the values
  // actually read, so values after a stop are not judged.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0) {
      reporter.report(line_number, columns[i] + 1, Rule::kNegative,
                      "negative " + names.name(i) + " " + number(values[i]));
    }
  }
}

// A byte order mark at the start of a file, and bytes that are not UTF-8,
// which the listing shows as they are and every other output reads as
// Windows-1252.
void judgeEncoding(Reporter& reporter, std::size_t line_number, std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Only the first line can begin the file. LineFields reads the mark as part of the first word,
  // which the message quotes.
  if (line_number == 1 && text.starts_with(kByteOrderMark)) {
    LineFields fields(text);
    reporter.report(1, 1, Rule::kByteOrderMark,
                    "a byte order mark (as Notepad writes) begins the file; the listing reads "
                    "it as part of " +
                        quoted(fields.nextWord()));
  }
  // Only the first bad byte of a line is reported.
  const std::size_t at = firstNonUtf8Byte(text);
  if (at == std::string_view::npos) return;
  // The quoted word runs from just after the last blank before the byte to the next blank or the
  // line's end. In "Ab H\xF4pital 12" the byte stands at 4, so the word is bytes 3 to 9 and the
  // finding's column is 5.
  const std::size_t begin =
      text.find_last_of(" \t", at) == std::string_view::npos ? 0 : text.find_last_of(" \t", at) + 1;
  const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
  // The byte is shown as two uppercase hex digits, high nibble first: 0xF4 gives "F4".
  static constexpr char kHex[] = "0123456789ABCDEF";
  const unsigned char byte = static_cast<unsigned char>(text[at]);
  reporter.report(line_number, at + 1, Rule::kNotUtf8,
                  std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF] +
                      " is not UTF-8; exports and reports read it as Windows-1252: " +
                      quoted(text.substr(begin, end - begin)));
}

// Notes the file's state in the summary; one that cannot be read, or not
// to its end, is a finding of its own.
void noteFileState(std::string_view name, const FileState& state, Reporter& reporter,
                   CheckSummary& summary) {
  // Every file is noted, readable or not, in the order checked; formatSummary groups the files
  // from this list.
  summary.files.emplace_back(name, state);
  if (!state.unreadable()) return;
  // Line and column 0 make this a finding on the whole file, printed with the file name alone.
  reporter.report(
      0, 0, Rule::kUnreadable,
      (state.read_in_part ? "cannot be read to its end: " : "cannot be read: ") + state.reason);
}

// Names each figure by its place in kFigureNames. Runs are not named by their ends, so every
// missing figure is listed.
const IntegerNames kFigureNamesForCheck = {
    "figure", [](std::size_t i) { return std::string(kFigureNames[i]); }, false};

std::string stateRef(const StateList& list, std::size_t position) {
  // position is 0-based and shown 1-based: position 2 reads "state 3 of list ...".
  return "state " + number(static_cast<std::int64_t>(position + 1)) + " of list " +
         number(list.number) + ", " + quoted(list.states[position].file_label);
}

void judgeLabel(Reporter& reporter, std::size_t line_number, const StateList& list,
                std::size_t position, const WordSpot& label, std::span<const bool> seen) {
  // A lookup result equal to size stands for no match. The four messages cover a label found only
  // in another letter case, no such label, a label an earlier line already bore, and a real label
  // out of place.
  const std::size_t size = list.states.size();
  const std::string expected = stateRef(list, position);
  const std::size_t found = positionOfLabel(list, label.word);
  std::string message;
  const std::size_t other_case = positionOfLabelInAnyCase(list, label.word);
  if (found == size && other_case < size) {
    message = quoted(label.word) + " is not a label of list " + number(list.number) + ", though " +
              quoted(list.states[other_case].file_label) +
              " is: labels are told apart by their case; here belongs " + expected;
  } else if (found == size) {
    message = quoted(label.word) + " is not a label of list " + number(list.number) +
              "; here belongs " + expected;
  } else if (seen[found]) {
    message = quoted(label.word) + " stands twice; here belongs " + expected;
  } else {
    message = quoted(label.word) + " is state " + number(static_cast<std::int64_t>(found + 1)) +
              " of list " + number(list.number) + ", out of place; here belongs " + expected;
  }
  reporter.report(line_number, label.column + 1, Rule::kWrongState,
                  message + "; the listing shows the row as it stands");
}

// The figures as the listing reads them. Where one is at fault, the
// negative figures read before it are still said; the sums are judged only
// where all four were read.
void judgeFigures(Reporter& reporter, std::size_t line_number, const PopulationLine& line) {
  // Negative figures read before a fault are still judged; trailing text and the sums are judged
  // only where every figure was read whole.
  const bool whole = judgeIntegers(reporter, line_number, line.reading, line.figures, line.columns,
                                   kFigureNamesForCheck, Rule::kMissingFigures);
  judgeNegatives(reporter, line_number, std::span(line.figures).first(line.reading.read),
                 line.columns, kFigureNamesForCheck);
  if (!whole) return;
  judgeTrailing(reporter, line_number, line.trailing, "youth figure");
  // The figures are widened to 64 bits, so the sum of two 32-bit figures cannot overflow. Male 10
  // and female 12 against a total of 21 reports "= 22, not the total 21".
  const std::int64_t male = line.figures[kMale];
  const std::int64_t female = line.figures[kFemale];
  if (male + female != line.figures[kTotal]) {
    reporter.report(line_number, 0, Rule::kSexSum,
                    "male " + number(male) + " + female " + number(female) + " = " +
                        number(male + female) + ", not the total " + number(line.figures[kTotal]));
  }
  if (line.figures[kYouth] > line.figures[kTotal]) {
    reporter.report(line_number, 0, Rule::kYouthOverTotal,
                    "youth " + number(line.figures[kYouth]) + " exceeds the total " +
                        number(line.figures[kTotal]));
  }
}

std::string gridColumnName(std::size_t i) {
  // i is 0-based: 0 gives "column 1 (...)" with the first label of list 1, so i must be below that
  // list's number of states.
  return "column " + number(static_cast<std::int64_t>(i + 1)) + " (" +
         std::string(stateList(1).states[i].file_label) + ")";
}

const IntegerNames kGridNames = {"value", gridColumnName, true};

bool isBlank(std::string_view text) {
  // True of an empty text; a line end is not among the blanks.
  return text.find_first_not_of(" \t\v\f\r") == std::string_view::npos;
}

std::string withoutTrailingBlank(std::string_view caption) {
  // Drops the last character, the blank a caption ends in. An empty caption stays empty, since
  // substr then takes everything.
  return std::string(caption.substr(0, caption.size() - 1));
}

std::string countOf(std::size_t count, std::string_view noun) {
  // Gives "1 error", but "0 errors" and "2 errors".
  return number(static_cast<std::int64_t>(count)) + " " + std::string(noun) +
         (count == 1 ? "" : "s");
}

// "2 errors (not-a-number 1, wrong-state 1)"
std::string countsOf(const CheckSummary& summary, Severity severity) {
  const std::size_t total = severity == Severity::kError ? summary.errors : summary.warnings;
  std::string text = countOf(total, severity == Severity::kError ? "error" : "warning");
  std::vector<std::string> per_rule;
  // Only rules of this severity with a count above zero are listed, in Rule order; with none, no
  // parentheses follow, as in "0 warnings".
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (kRules[i].severity == severity && summary.counts[i] > 0) {
      per_rule.push_back(std::string(kRules[i].code) + " " +
                         number(static_cast<std::int64_t>(summary.counts[i])));
    }
  }
  if (!per_rule.empty()) {
    text += " (";
    for (std::size_t i = 0; i < per_rule.size(); ++i) text += (i > 0 ? ", " : "") + per_rule[i];
    text += ")";
  }
  return text;
}

}  // namespace

Severity ruleSeverity(Rule rule) { return kRules[static_cast<std::size_t>(rule)].severity; }

std::string_view ruleCode(Rule rule) { return kRules[static_cast<std::size_t>(rule)].code; }

// False where no file was noted.
bool CheckSummary::anyUnreadable() const {
  return std::any_of(files.begin(), files.end(),
                     [](const auto& file) { return file.second.unreadable(); });
}

std::string formatFinding(const Finding& finding) {
  // Builds file:line:column: severity: message [code]. A line or column of 0 is left out, so a
  // finding on the whole file reads "name: error: ...".
  std::string text(finding.file);
  if (finding.line > 0) text += ":" + number(static_cast<std::int64_t>(finding.line));
  if (finding.column > 0) text += ":" + number(static_cast<std::int64_t>(finding.column));
  text += ruleSeverity(finding.rule) == Severity::kError ? ": error: " : ": warning: ";
  text += finding.message + " [" + std::string(ruleCode(finding.rule)) + "]";
  return text;
}

// Keeps references to the list, summary and handler, which must outlive the check.
PopulationCheck::PopulationCheck(const StateList& list, CheckSummary& summary,
                                 const FindingHandler& on_finding)
    : list_(list), summary_(summary), on_finding_(on_finding) {}

void PopulationCheck::onBlankLine(std::size_t line_number, std::string_view text) {
  Reporter reporter(list_.file_name, summary_, on_finding_);
  judgeEncoding(reporter, line_number, text);
  // position_ is not advanced, so a blank line does not shift which state the next record should
  // bear.
  reporter.report(line_number, 0, Rule::kBlankLine, "blank line, which the listing skips");
}

void PopulationCheck::onRecord(std::size_t line_number, const PopulationLine& line) {
  Reporter reporter(list_.file_name, summary_, on_finding_);
  // position_ counts records, not blank lines. The record at position_ should bear that state's
  // label exactly, letter case included.
  const std::size_t size = list_.states.size();
  // Past the list's end each record is an extra line; size - 1 names the last state, so the list
  // must not be empty.
  if (position_ >= size) {
    reporter.report(line_number, 0, Rule::kExtraLines,
                    "a line beyond the last state of list " + number(list_.number) + ", " +
                        quoted(list_.states[size - 1].file_label) +
                        "; the listing shows it as an extra row");
  } else if (line.label.word != list_.states[position_].file_label) {
    judgeLabel(reporter, line_number, list_, position_, line.label,
               std::span<const bool>(seen_.data(), size));
  }
  // The label is marked wherever it stands in the list, so a state out of place is not also
  // reported missing at finish.
  const std::size_t found = positionOfLabel(list_, line.label.word);
  if (found < size) seen_[found] = true;
  const std::size_t other_case = positionOfLabelInAnyCase(list_, line.label.word);
  // Keeps the first line whose label matches a state only in another letter case; finish shows it
  // beside that state where no line bore the exact label.
  if (found == size && other_case < size && other_case_[other_case].empty()) {
    other_case_[other_case] =
        quoted(line.label.word) + " on line " + number(static_cast<std::int64_t>(line_number));
  }
  // Advanced for extra records too, so each later record is also beyond the list.
  ++position_;
  judgeEncoding(reporter, line_number, line.text);
  judgeFigures(reporter, line_number, line);
}

void PopulationCheck::finish(const FileState& state) {
  Reporter reporter(list_.file_name, summary_, on_finding_);
  noteFileState(list_.file_name, state, reporter, summary_);
  // No missing-states finding is made for a file not saved yet or not read at all. A file read in
  // part is still judged, so the states after the cut are reported missing.
  if (state.status == FileStatus::kNotSavedYet || (state.unreadable() && !state.read_in_part)) {
    return;
  }
  const std::size_t size = list_.states.size();
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < size; ++i) {
    if (seen_[i]) continue;
    missing.push_back(std::string(list_.states[i].file_label));
    if (!other_case_[i].empty()) missing.back() += " (in other case, " + other_case_[i] + ")";
  }
  if (!missing.empty()) {
    reporter.report(0, 0, Rule::kMissingStates,
                    number(static_cast<std::int64_t>(missing.size())) + " of the " +
                        number(static_cast<std::int64_t>(size)) + " states of list " +
                        number(list_.number) + " missing: " + joined(missing) +
                        "; no line bears their labels");
  }
}

CensusGridCheck::CensusGridCheck(CheckSummary& summary, const FindingHandler& on_finding)
    : summary_(summary), on_finding_(on_finding) {}

void CensusGridCheck::onRow(std::size_t line_number, std::string_view text,
                            const CensusGridRow& row, const IntegerReading& reading) {
  // A plain line of sixteen values costs no more than its reading and a
  // look for a negative value; any other is read again with its columns.
  if (reading.plain &&
      std::none_of(row.begin(), row.end(), [](std::int32_t value) { return value < 0; })) {
    return;
  }
  Reporter reporter(kCensusGridFileName, summary_, on_finding_);
  // Past the fast path, a line that is only blanks is judged by its encoding and as a blank line,
  // and nothing more.
  if (isBlank(text)) {
    judgeEncoding(reporter, line_number, text);
    reporter.report(line_number, 0, Rule::kBlankLine,
                    "blank line, which the listing shows as a row of zeros");
    return;
  }
  judgeEncoding(reporter, line_number, text);
  // The line is read again to learn each value's column; the findings judge this new reading, not
  // the one passed in.
  std::array<std::size_t, kGridColumnCount> columns{};
  const CensusGridLine line = readCensusGridLine(text, columns.data());
  // Too few values falls under kShortRow. As with population lines, negatives read before a fault
  // are still judged, but trailing text only on a whole line.
  const bool whole = judgeIntegers(reporter, line_number, line.reading, line.row, columns,
                                   kGridNames, Rule::kShortRow);
  judgeNegatives(reporter, line_number, std::span(line.row).first(line.reading.read), columns,
                 kGridNames);
  if (whole) judgeTrailing(reporter, line_number, line.trailing, "sixteenth value");
}

void CensusGridCheck::finish(const FileState& state) {
  Reporter reporter(kCensusGridFileName, summary_, on_finding_);
  // The grid file needs nothing at its end beyond noting its state.
  noteFileState(kCensusGridFileName, state, reporter, summary_);
}

FacilityCheck::FacilityCheck(CheckSummary& summary, const FindingHandler& on_finding)
    : summary_(summary), on_finding_(on_finding) {}

void FacilityCheck::onLine(std::size_t line_number, std::string_view text) {
  Reporter reporter(kFacilityFileName, summary_, on_finding_);
  judgeEncoding(reporter, line_number, text);
  // lines_ keeps the last line number seen, which at finish is the number of lines.
  lines_ = line_number;
  // A line past the answers gets one finding and no caption check.
  if (line_number > kFacilityAnswerCount) {
    reporter.report(line_number, 0, Rule::kFacilityRecord,
                    "a line beyond the sixth; the record has six lines");
    return;
  }
  // Captions end in a blank. The bare caption, without that blank, is tested first, so a line
  // holding only the caption counts as an empty answer rather than as one lacking its caption.
  const std::string caption = withoutTrailingBlank(kFacilityCaptions[line_number - 1]);
  if (text.starts_with(caption) && isBlank(text.substr(caption.size()))) {
    reporter.report(line_number, 0, Rule::kFacilityRecord,
                    "answer " + number(static_cast<std::int64_t>(line_number)) +
                        " is empty: the line has its caption and nothing after it");
  } else if (!text.starts_with(kFacilityCaptions[line_number - 1])) {
    reporter.report(line_number, 1, Rule::kFacilityRecord,
                    "the line does not begin with the caption of answer " +
                        number(static_cast<std::int64_t>(line_number)) + ", " +
                        quotedOwn(withoutTrailingBlank(kFacilityCaptions[line_number - 1])));
  }
}

void FacilityCheck::finish(const FileState& state) {
  Reporter reporter(kFacilityFileName, summary_, on_finding_);
  noteFileState(kFacilityFileName, state, reporter, summary_);
  // Applies only where the file is saved; an empty saved file gives "only 0 of the 6 lines of the
  // record".
  if (lines_ < kFacilityAnswerCount && state.saved()) {
    reporter.report(
        0, 0, Rule::kFacilityRecord,
        "only " + number(static_cast<std::int64_t>(lines_)) + " of the 6 lines of the record");
  }
}

// A data file that is one file with another (a link) holds the figures of
// both lists, whichever was saved last.
void checkSharedFile(FileSystem& files, std::string_view name, CheckSummary& summary,
                     const FindingHandler& on_finding) {
  // An empty name from dataFileSharedWith means the file shares with no other; the finding covers
  // the whole file.
  const std::string other = dataFileSharedWith(files, name);
  if (other.empty()) return;
  Reporter(name, summary, on_finding)
      .report(0, 0, Rule::kSameFile,
              "it is one file with " + other +
                  " (a link, a second name or a mount leads from one to the other), so each save "
                  "of one overwrites the "
                  "other; no save writes it until each has a file of its own");
}

CheckSummary checkDataFiles(FileSystem& files, const FindingHandler& on_finding) {
  CheckSummary summary;
  // Each list's file is checked for sharing, then read with its check as the handler, whose finish
  // gets the state the read returns. The grid and facility files follow in the same order.
  for (const StateList& list : stateLists()) {
    checkSharedFile(files, list.file_name, summary, on_finding);
    PopulationCheck check(list, summary, on_finding);
    check.finish(readPopulationFile(files, list, check));
  }
  checkSharedFile(files, kCensusGridFileName, summary, on_finding);
  CensusGridCheck grid(summary, on_finding);
  grid.finish(readCensusGridFile(files, grid));
  checkSharedFile(files, kFacilityFileName, summary, on_finding);
  FacilityCheck facility(summary, on_finding);
  facility.finish(readFacilityFile(files, facility));
  // The history log gets no file state in the summary. Each line it cannot read becomes a finding
  // through this reporter, which the callback uses while scanHistory runs.
  Reporter log(kHistoryLog, summary, on_finding);
  const HistoryScan history = scanHistory(files, {}, [&](std::size_t line, const std::string& why) {
    log.report(line, 0, Rule::kHistoryLine,
               "this line of the history cannot be read: " + why + "; it is left out");
  });
  // A torn last line is reported at its line number; 0 means there is none.
  if (history.torn_line != 0) {
    Reporter reporter(kHistoryLog, summary, on_finding);
    reporter.report(history.torn_line, 0, Rule::kTornHistory,
                    "the last line of the history has no line end: cut short, it is ignored, "
                    "and the next save leaves it out");
  }
  return summary;
}

std::string formatSummary(const CheckSummary& summary) {
  // Files are grouped by status in this order, each group shown only where it has a file; a file
  // of any other status is not listed.
  constexpr std::array<std::pair<FileStatus, std::string_view>, 3> kGroups = {{
      {FileStatus::kSaved, "read"},
      {FileStatus::kUnreadable, "unreadable"},
      {FileStatus::kNotSavedYet, "not saved yet"},
  }};
  // For example "census check: 1 error (not-a-number 1), 0 warnings; read: ...".
  std::string text = "census check: " + countsOf(summary, Severity::kError) + ", " +
                     countsOf(summary, Severity::kWarning);
  for (const auto& [status, heading] : kGroups) {
    std::string names;
    for (const auto& [name, state] : summary.files) {
      if (state.status == status) names += (names.empty() ? "" : ", ") + std::string(name);
    }
    if (!names.empty()) text += "; " + std::string(heading) + ": " + names;
  }
  return text;
}

int runCheck(FileSystem& files, std::ostream& out, std::ostream& errors) {
  // Findings go into the buffer as they arrive, and the summary follows them. The buffer is
  // flushed before unreadable files are reported on errors.
  OutputBuffer buffer(out);
  const CheckSummary summary = checkDataFiles(
      files, [&](const Finding& finding) { buffer << formatFinding(finding) << '\n'; });
  buffer << formatSummary(summary) << '\n';
  buffer.flush();
  for (const auto& [name, state] : summary.files) {
    if (state.unreadable()) errors << cannotReadLine(name, state);
  }
  // Warnings alone leave the exit successful; any error fails it.
  return summary.errors > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace census
