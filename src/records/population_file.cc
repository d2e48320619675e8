/*
 * Writes and reads population files. Writing builds the whole content from a state list and its
 * figure table, one line per state through appendStateLine, and hands it to a save as a
 * FileReplacement. Reading splits each line with LineFields into a PopulationLine and passes it to
 * a PopulationSink, numbering lines from 1 in file order.
 */
#include "records/population_file.h"

#include "base/decimal.h"

namespace census {

namespace {

// Each line is the label, then kFigureCount figures, each after one blank, ended by "\n"; that
// "\n" is what a save with platform line ends turns into the platform's line end.
void appendStateLine(std::string& content, const StateEntry& state,
                     const PopulationFigures& figures) {
  content.append(state.file_label);
  for (std::size_t figure = 0; figure < kFigureCount; ++figure) {
    content.push_back(' ');
    content.append(Decimal(figures[figure]).view());
  }
  content.push_back('\n');
}

}  // namespace

std::string formatPopulationFile(const StateList& list, const FigureTable& table) {
  std::string content;
  // Only the list's own rows are read, so a table of kMostStatesInAList rows serves a shorter
  // list.
  for (std::size_t row = 0; row < list.states.size(); ++row) {
    appendStateLine(content, list.states[row], table[row]);
  }
  return content;
}

FileReplacement populationFileReplacement(const StateList& list, const PartialFigureTable& table) {
  std::string content;
  for (std::size_t row = 0; row < list.states.size(); ++row) {
    // A row without figures leaves no line, so the file then has fewer lines than the list has
    // states.
    if (table[row]) appendStateLine(content, list.states[row], *table[row]);
  }
  return {.name = std::string(list.file_name), .content = std::move(content)};
}

FileReplacement populationFileReplacement(const StateList& list, const FigureTable& table) {
  return {.name = std::string(list.file_name), .content = formatPopulationFile(list, table)};
}

bool writePopulationFile(FileSystem& files, const StateList& list, const FigureTable& table,
                         SaveFailure* failure) {
  const FileReplacement save = populationFileReplacement(list, table);
  return replaceFiles(files, {&save, 1}, failure);
}

PopulationLine readPopulationLine(std::string_view line) {
  LineFields fields(line);
  PopulationLine result;
  result.text = line;
  const std::string_view label = fields.nextWord();
  result.has_label = !label.empty();
  // A line that is empty or of white space only returns here, its figures all 0 and nothing more
  // read.
  if (!result.has_label) return result;
  result.label = {fields.lastColumn(), label};
  result.reading = fields.readIntegers(result.figures, result.columns.data());
  // trailing is read only where all four figures were read without a problem; otherwise it stays
  // empty.
  if (result.reading.problem == FieldProblem::kNone) result.trailing = fields.rest();
  return result;
}

std::optional<PopulationRecord> parsePopulationLine(std::string_view line) {
  const PopulationLine read = readPopulationLine(line);
  if (!read.has_label) return std::nullopt;
  return PopulationRecord{std::string(read.label.word), read.figures};
}

FileState readPopulationFile(FileSystem& files, const StateList& list, PopulationSink& sink) {
  return readPopulationFile(files.openForReading(std::string(list.file_name)), sink);
}

FileState readPopulationFile(OpenedFile opened, PopulationSink& sink) {
  TextFileReader file(std::move(opened));
  std::size_t number = 0;
  for (std::string_view text; file.nextLine(text);) {
    const PopulationLine line = readPopulationLine(text);
    if (line.has_label) {
      // The count goes up for blank lines too, so each number is the line's place in the file.
      sink.onRecord(++number, line);
    } else {
      sink.onBlankLine(++number, text);
    }
  }
  return stateAfterReading(file);
}

}  // namespace census
