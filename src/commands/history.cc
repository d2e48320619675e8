/*
 * Turns the history log's entries into words or JSON, and puts files back as they were before a
 * save. Entries come from visitNewestFirst or scanHistory. For each file an entry names, the kept
 * contents before and after are fetched by hash and compared: per state for the population lists,
 * per answer for the facility file. runRestore finds the entry and maps typed names onto the
 * entry's file names. It stages each old content or removal in one SaveTransaction, guarded where
 * given by versions a preview took through versionsOfRestoredFiles, and commits through
 * saveDataFiles only after every kept content was read.
 */
#include "commands/history.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/exit_status.h"
#include "base/line_fields.h"
#include "base/output_buffer.h"
#include "base/text.h"
#include "commands/command_files.h"
#include "commands/svg.h"
#include "os/platform.h"
#include "records/facility_file.h"
#include "records/population_file.h"
#include "records/state_lists.h"

namespace census {
namespace {

// Caps the changes spelled out in one summary; the rest become a trailing ellipsis, while the
// leading count still covers them all.
constexpr std::size_t kMostChangesSaid = 3;

// Exact comparison with each list's file name; nullptr means the file is none of the population
// lists.
const StateList* listOfFile(std::string_view name) {
  for (const StateList& list : stateLists()) {
    if (list.file_name == name) return &list;
  }
  return nullptr;
}

// Splits on \n and drops one trailing \r, so CRLF and LF files give the same lines; a final
// newline adds no empty line, but a blank line inside the content does.
std::vector<std::string_view> linesOf(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
  }
  return lines;
}

// Each state's figures as a file gives them, by position in its list.
std::vector<std::optional<PopulationFigures>> figuresByState(const StateList& list,
                                                             std::string_view content) {
  // One slot per state of the list; a slot stays empty where no parsable line names that state.
  std::vector<std::optional<PopulationFigures>> figures(list.states.size());
  for (const std::string_view line : linesOf(content)) {
    const std::optional<PopulationRecord> record = parsePopulationLine(line);
    if (!record) continue;
    const std::size_t position = positionOfLabel(list, record->label);
    // The first line for a state wins; later duplicates and positions past the end of the list are
    // ignored.
    if (position < list.states.size() && !figures[position]) figures[position] = record->figures;
  }
  return figures;
}

// "2 states changed: Kano total 1,000,000 → 1,010,000, ..."
std::string listChanges(const StateList& list, std::string_view before, std::string_view after) {
  const auto old_figures = figuresByState(list, before);
  const auto new_figures = figuresByState(list, after);
  std::vector<std::string> changes;
  std::size_t states = 0;
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    const std::string state(list.states[p].iso_name);
    // Equal optionals, both empty or both holding the same figures, mean the state did not change.
    if (old_figures[p] == new_figures[p]) continue;
    ++states;
    // A state present on one side only is told as given or taken out, not figure by figure.
    if (!old_figures[p] || !new_figures[p]) {
      changes.push_back(state + (new_figures[p] ? " given" : " taken out"));
      continue;
    }
    // Each differing figure is its own change while the state counts once, e.g. Kano total and
    // male both changing give "1 state changed" with two changes.
    for (std::size_t f = 0; f < kFigureCount; ++f) {
      if ((*old_figures[p])[f] == (*new_figures[p])[f]) continue;
      changes.push_back(state + " " + std::string(kFigureNames[f]) + " " +
                        withThousands((*old_figures[p])[f]) + " \u2192 " +
                        withThousands((*new_figures[p])[f]));
    }
  }
  // The bytes differ (a stray line dropped, blanks made one): said as such.
  if (states == 0) return "lines rewritten, no figure changed";
  // With 2 states and 5 changes, the first three are listed and the text ends with ", …".
  std::string text = std::to_string(states) + (states == 1 ? " state" : " states") + " changed: ";
  for (std::size_t i = 0; i < changes.size() && i < kMostChangesSaid; ++i) {
    text += (i > 0 ? ", " : "") + changes[i];
  }
  return text + (changes.size() > kMostChangesSaid ? ", \u2026" : "");
}

std::string facilityChanges(std::string_view before, std::string_view after) {
  const auto old_lines = linesOf(before);
  const auto new_lines = linesOf(after);
  std::vector<std::string> changes;
  // Answers are paired by line position, a missing line reading as an empty answer; an inserted
  // line therefore shifts every answer after it, and an added line with an empty answer reports
  // nothing.
  for (std::size_t i = 0; i < std::max(old_lines.size(), new_lines.size()); ++i) {
    const std::string_view old_answer =
        i < old_lines.size() ? splitFacilityLine(old_lines[i]).answer : "";
    const std::string_view new_answer =
        i < new_lines.size() ? splitFacilityLine(new_lines[i]).answer : "";
    if (old_answer == new_answer) continue;
    changes.push_back("answer " + std::to_string(i + 1) + " " + quotedForScreen(old_answer) +
                      " \u2192 " + quotedForScreen(new_answer));
  }
  if (changes.empty()) return "lines rewritten, no answer changed";
  std::string text = std::to_string(changes.size()) +
                     (changes.size() == 1 ? " answer" : " answers") + " changed: ";
  for (std::size_t i = 0; i < changes.size() && i < kMostChangesSaid; ++i) {
    text += (i > 0 ? ", " : "") + changes[i];
  }
  return text + (changes.size() > kMostChangesSaid ? ", \u2026" : "");
}

// Population lists get per-state wording, the facility file per-answer wording, any other file
// just "changed".
std::string changesBetween(std::string_view name, std::string_view before, std::string_view after) {
  if (const StateList* list = listOfFile(name)) return listChanges(*list, before, after);
  if (name == kFacilityFileName) return facilityChanges(before, after);
  return "changed";
}

// Counts the states with a parsable line, e.g. a new list naming two states reads "made, 2
// states"; a file that is no list is just "made".
std::string statesMade(std::string_view name, std::string_view content) {
  const StateList* list = listOfFile(name);
  if (list == nullptr) return "made";
  const auto figures = figuresByState(*list, content);
  const auto given =
      std::count_if(figures.begin(), figures.end(), [](const auto& f) { return f.has_value(); });
  return "made, " + std::to_string(given) + (given == 1 ? " state" : " states");
}

// Absence on either side is settled before contents are compared, and byte-equal contents are
// "unchanged" without parsing.
std::string describeContents(std::string_view name, const std::optional<std::string>& before,
                             const std::optional<std::string>& after) {
  if (!before && !after) return "absent";
  if (!before) return statesMade(name, *after);
  if (!after) return "removed";
  if (*before == *after) return "unchanged";
  return changesBetween(name, *before, *after);
}

// A kept content, or nullopt where none was kept; *problem is set where
// one was kept but cannot be had, and left as it is otherwise.
std::optional<std::string> contentOf(FileSystem& files, const std::string& sha256,
                                     std::string* problem) {
  // kNoContent marks a side with no file, which is no problem; only a kept content that cannot be
  // read sets *problem, and a later failure overwrites an earlier reason.
  if (sha256 == kNoContent) return std::nullopt;
  std::string why;
  std::optional<std::string> content = readKeptContent(files, sha256, &why);
  if (!content) *problem = why;
  return content;
}

// Only 1 to 9 decimal digits are taken, so stoul cannot throw or overflow; "12" gives 12, while
// "", "-1", "+3" or ten digits give nullopt, which findEntry never matches.
std::optional<std::size_t> parseSaveNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoul(text));
}

std::string saveRange(const HistoryScan& history) {
  if (history.entries == 0) return "there are no saves yet";
  return "the saves are numbered " + std::to_string(history.first_number) + " to " +
         std::to_string(history.last_number);
}

// An entry as the JSON of census history --json has it.
nlohmann::ordered_json entryJson(FileSystem& files, const HistoryEntry& entry) {
  nlohmann::ordered_json saved = {{"number", entry.number},
                                  {"time", entry.time},
                                  {"way", entry.way},
                                  {"user", utf8FromBytes(entry.user)},
                                  {"files", nlohmann::json::array()}};
  // An entry with no files is a push, which alone carries sent_to and summary.
  if (entry.files.empty()) {
    saved["sent_to"] = utf8FromBytes(entry.sent_to);
    saved["summary"] = utf8FromBytes(entry.summary);
  }
  for (const HistoryFile& f : entry.files) {
    // kNoContent becomes JSON null, so a made file has a null before and a removed one a null
    // after.
    const auto sha = [](const std::string& s) {
      return s == kNoContent ? nlohmann::json(nullptr) : nlohmann::json(s);
    };
    saved["files"].push_back({{"file", f.name},
                              {"before", sha(f.before)},
                              {"after", sha(f.after)},
                              {"change", describeChange(files, f)}});
  }
  return saved;
}

// Text indented by `by` blanks on every line.
std::string indented(const std::string& text, std::size_t by) {
  // The first line and each line after a newline are indented, so a dumped entry nests under
  // "entries" at four blanks.
  const std::string blanks(by, ' ');
  std::string result = blanks;
  for (const char c : text) {
    result.push_back(c);
    if (c == '\n') result += blanks;
  }
  return result;
}

}  // namespace

// Both contents are read first; where either kept content cannot be had, only the hash comparison
// is said, with the reason.
std::string describeChange(FileSystem& files, const HistoryFile& file) {
  std::string problem;
  const std::optional<std::string> before = contentOf(files, file.before, &problem);
  const std::optional<std::string> after = contentOf(files, file.after, &problem);
  if (!problem.empty()) {
    return file.name + ": " + (file.before == file.after ? "unchanged" : "changed") +
           " (its kept contents are " + problem + ")";
  }
  return file.name + ": " + describeContents(file.name, before, after);
}

std::string describePush(const HistoryEntry& entry, PushWords words) {
  const auto shown = words == PushWords::kWhole ? visibleText : safeForScreen;
  return "sent to " + shown(entry.sent_to) + ": " + shown(entry.summary);
}

std::string describeEntry(FileSystem& files, const HistoryEntry& entry) {
  std::string line = std::to_string(entry.number) + "  " + entry.time + "  " + entry.way + "  " +
                     safeForScreen(entry.user) + "  ";
  // A push gets the push wording instead of per-file changes.
  if (entry.files.empty()) return line + describePush(entry);
  for (std::size_t i = 0; i < entry.files.size(); ++i) {
    line += (i > 0 ? "; " : "") + describeChange(files, entry.files[i]);
  }
  return line;
}

int runHistory(FileSystem& files, const std::string& file, bool json, bool start, std::ostream& out,
               std::ostream& errors) {
  if (start) {
    std::string reason;
    // Checked before startHistory runs, so the message can tell a new history from one already
    // there.
    const bool had = files.folderExists(std::string(kHistoryFolderName));
    if (!startHistory(files, &reason)) {
      errors << "census: cannot make " << kHistoryFolderName << kFolderSeparator << ": " << reason
             << "\n";
      return kExitFailure;
    }
    // With json the notice is left out, so out carries only the JSON document.
    if (!json) {
      out << (had ? "census: a history is kept here already, in " : "census: history started in ")
          << kHistoryFolderName << kFolderSeparator << "; every save from now on is kept\n";
    }
  }
  // The entries go out newest first as they are read, however long the log:
  // the JSON document too, one entry at a time.
  const auto shown = [&](const HistoryEntry& entry) {
    // An empty filter shows every entry, pushes included; a name matches only entries whose file
    // list has that exact name, so pushes are then never shown.
    return file.empty() || std::any_of(entry.files.begin(), entry.files.end(),
                                       [&](const HistoryFile& f) { return f.name == file; });
  };
  OutputBuffer buffer(out);
  bool any = false;
  // Returning true keeps reading; the JSON head is written on the first shown entry, so a run with
  // none can still say "kept": false.
  const HistoryScan history = visitNewestFirst(files, [&](const HistoryEntry& entry) {
    if (!shown(entry)) return true;
    if (json) {
      if (!any) buffer << "{\n  \"kept\": true,\n  \"entries\": [";
      buffer << (any ? ",\n" : "\n") << indented(entryJson(files, entry).dump(2, ' ', true), 4);
    } else {
      buffer << describeEntry(files, entry) << "\n";
    }
    any = true;
    return true;
  });
  // Entries already buffered are flushed before the error; a JSON document is then left unclosed
  // and the status is failure.
  if (history.state.unreadable()) {
    buffer.flush();
    errors << "census: cannot read " << kHistoryLog << ": " << history.state.reason << "\n";
    return kExitFailure;
  }
  if (json) {
    // With no entry shown the whole document is written here; with entries, "kept" was already
    // written as true.
    if (!any) {
      buffer << "{\n  \"kept\": " << (history.kept ? "true" : "false") << ",\n  \"entries\": []";
    } else {
      buffer << "\n  ]";
    }
    buffer << "\n}\n";
    return kExitSuccess;
  }
  // A folder with no history gets the how-to-start message in place of "no saves yet".
  if (!history.kept) {
    buffer << "census: no history is kept in this folder; 'census history --start' starts one, "
              "and so does the first save by import, serve or restore\n";
    return kExitSuccess;
  }
  if (!any) buffer << "census: no saves yet\n";
  return kExitSuccess;
}

// The entry with this number, where the history has one.
std::optional<HistoryEntry> findEntry(FileSystem& files, std::optional<std::size_t> number,
                                      HistoryScan* scan) {
  // Scans the whole log; an absent number matches nothing, and *scan is always filled so callers
  // can tell an unreadable log from a missing save.
  std::optional<HistoryEntry> found;
  *scan = scanHistory(files, [&](const HistoryEntry& entry) {
    if (number && entry.number == *number) found = entry;
    return true;
  });
  return found;
}

std::map<std::string, std::string> versionsOfRestoredFiles(FileSystem& files,
                                                           const std::string& number) {
  std::map<std::string, std::string> versions;
  HistoryScan history;
  // No entry or an unreadable log gives an empty map; a file whose version cannot be had is left
  // out, which runRestore then treats as "not seen".
  const std::optional<HistoryEntry> entry = findEntry(files, parseSaveNumber(number), &history);
  if (!entry) return versions;
  for (const HistoryFile& file : entry->files) {
    std::string version;
    std::string reason;
    if (fileVersion(files, file.name, &version, &reason)) versions[file.name] = version;
  }
  return versions;
}

int runRestore(FileSystem& files, const std::string& number,
               const std::vector<std::string>& names_as_typed, bool dry_run, std::ostream& out,
               std::ostream& errors, const std::map<std::string, std::string>* versions,
               SaveRecorder* recorder) {
  // "./datas.dat" is datas.dat, as it is to every other program.
  std::vector<std::string> names;
  // Lexical normalization makes "./datas.dat" and "a/../datas.dat" equal to the entry's
  // "datas.dat".
  for (const std::string& name : names_as_typed) {
    names.push_back(std::filesystem::path(name).lexically_normal().generic_string());
  }
  HistoryScan history;
  const std::optional<HistoryEntry> entry = findEntry(files, parseSaveNumber(number), &history);
  // An unreadable log is reported before a missing entry, as the entry may lie in what could not
  // be read.
  if (history.state.unreadable()) {
    errors << "census: cannot read " << kHistoryLog << ": " << history.state.reason << "\n";
    return kExitFailure;
  }
  if (!entry) {
    errors << "census: there is no save " << quotedForScreen(number) << ": "
           << (history.kept ? saveRange(history) : "no history is kept in this folder")
           << "\nRun 'census history' to see them.\n";
    return kExitUsage;
  }
  if (entry->files.empty()) {
    errors << "census: save " << entry->number << " sent the figures to "
           << safeForScreen(entry->sent_to) << " and changed no file here; there is nothing to "
           << "put back\n";
    return kExitUsage;
  }
  for (std::string& name : names) {
    // A file named by another path to it ("/home/ada/figures/datas.dat")
    // is the file of the folder it names.
    for (const HistoryFile& f : entry->files) {
      // Names that still differ are compared by canonicalName, and the entry's spelling replaces
      // the typed one so the exact matches below work.
      if (f.name != name && files.canonicalName(f.name) == files.canonicalName(name)) name = f.name;
    }
    const bool touched = std::any_of(entry->files.begin(), entry->files.end(),
                                     [&](const HistoryFile& f) { return f.name == name; });
    // The first named file the save did not touch stops the command before anything is staged.
    if (!touched) {
      errors << "census: save " << entry->number << " did not save " << quotedName(name) << "\n";
      return kExitUsage;
    }
  }
  SaveTransaction save(files);
  if (recorder != nullptr) save.recordWith(recorder);
  std::vector<std::string> said;
  for (const HistoryFile& file : entry->files) {
    // With no names given, every file of the entry is put back.
    if (!names.empty() && std::find(names.begin(), names.end(), file.name) == names.end()) continue;
    std::string if_version;
    if (versions != nullptr) {
      const auto seen = versions->find(file.name);
      // A file the preview did not see is taken as changed since.
      if_version = seen != versions->end() ? seen->second : "not seen";
    }
    std::optional<std::string> before;
    // A save that made the file is undone by removing it; otherwise its kept content is staged,
    // and an unreadable one aborts while nothing is committed yet.
    if (file.before == kNoContent) {
      save.remove(file.name, if_version);
    } else {
      std::string problem;
      before = readKeptContent(files, file.before, &problem);
      if (!before) {
        errors << "census: the content of " << file.name << " before save " << entry->number
               << " in " << kHistoryFolderName << kFolderSeparator << " is " << problem
               << "; nothing was changed\n";
        return kExitFailure;
      }
      save.replaceBytes(file.name, *before, if_version);
    }
    std::optional<std::string> now;
    std::string content;
    std::string reason;
    // The current content serves only the wording: a file missing now counts as absent, so a
    // removed file coming back reads "made, …".
    if (readWholeFile(files, file.name, &content, &reason)) now = std::move(content);
    said.push_back(file.name + ": " + (dry_run ? "would be put back" : "put back") +
                   " as before save " + std::to_string(entry->number) + " (" +
                   describeContents(file.name, now, before) + ")");
  }
  // One commit, or one dry-run check, for all files; nothing is printed as put back unless it
  // succeeds.
  if (!saveDataFiles(save, dry_run, errors)) return kExitFailure;
  for (const std::string& line : said) out << line << "\n";
  if (!dry_run) {
    // The restore is itself a save, taken as the newest entry; without a history there are no
    // entries and no number is offered.
    const HistoryScan after = scanHistory(files);
    if (after.entries != 0) {
      out << "Saved as save " << after.last_number << "; 'census restore " << after.last_number
          << "' undoes it.\n";
    }
  }
  return kExitSuccess;
}

}  // namespace census
