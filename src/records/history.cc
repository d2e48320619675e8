#include "records/history.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/sha256.h"
#include "base/text.h"
#include "os/platform.h"
#include "records/census_grid_file.h"
#include "records/facility_file.h"
#include "records/state_lists.h"
#include "records/tab_fields.h"

namespace census {
namespace {

constexpr std::array<std::string_view, 6> kWayNames = {"dialogue", "import", "serve",
                                                       "restore",  "push",   "pull"};

constexpr std::string_view kPushWay = "push";

// An entry from a whole line of the log, or nullopt where the line is not one.
std::optional<HistoryEntry> parseEntry(std::string_view line) {
  const std::vector<std::string_view> fields = tabFields(line);
  const bool push = fields.size() > 2 && fields[2] == kPushWay;
  if (push ? fields.size() != 6 || !isOneField(fields[4]) || !isOneField(fields[5])
           : fields.size() < 7 || (fields.size() - 4) % 3 != 0) {
    return std::nullopt;
  }
  HistoryEntry entry;
  if (fields[0].size() > 9) return std::nullopt;  // above kMostSaveNumber
  for (const char c : fields[0]) {
    if (c < '0' || c > '9') return std::nullopt;
    entry.number = entry.number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (entry.number == 0 ||
      std::find(kWayNames.begin(), kWayNames.end(), fields[2]) == kWayNames.end()) {
    return std::nullopt;
  }
  entry.time = fields[1];
  entry.way = fields[2];
  entry.user = fields[3];
  if (push) {
    entry.sent_to = fields[4];
    entry.summary = fields[5];
    return entry;
  }
  for (std::size_t i = 4; i < fields.size(); i += 3) {
    const auto known = [](std::string_view sha) {
      return sha == kNoContent || isContentDigest(sha);
    };
    if (!isDataFile(fields[i]) || !known(fields[i + 1]) || !known(fields[i + 2])) {
      return std::nullopt;
    }
    entry.files.push_back(
        {std::string(fields[i]), std::string(fields[i + 1]), std::string(fields[i + 2])});
  }
  return entry;
}

// A user name as the log keeps it: one field, with no control character.
std::string userField(std::string user) {
  for (char& c : user) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return user.empty() ? "unknown" : user;
}

std::string entryLine(const HistoryEntry& entry) {
  std::string line =
      std::to_string(entry.number) + "\t" + entry.time + "\t" + entry.way + "\t" + entry.user;
  for (const HistoryFile& file : entry.files) {
    line += "\t" + file.name + "\t" + file.before + "\t" + file.after;
  }
  if (entry.way == kPushWay) line += "\t" + entry.sent_to + "\t" + entry.summary;
  return line + "\n";
}

// The SHA-256 and size of an open file, read to its end a block at a time.
bool digestInputFile(InputFile& file, std::string* sha256, std::uint64_t* size,
                     std::string* reason) {
  Sha256 digest;
  std::string block(64 * 1024, '\0');
  *size = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.read(block.data(), block.size(), &got, reason)) return false;
    if (got == 0) break;
    digest.add(std::string_view(block.data(), got));
    *size += got;
  }
  *sha256 = digest.hex();
  return true;
}

// The number of the next entry, or 0 with *failure set where there is none.
std::size_t nextSaveNumber(const HistoryScan& scan, SaveFailure* failure) {
  const std::size_t number = scan.last_number + 1;
  if (number <= kMostSaveNumber) return number;
  *failure = {std::string(kHistoryLog), "it holds the highest save number there may be"};
  return 0;
}

// Adds the entry to the log: its whole lines kept as they are (a torn last
// line is let go), then the entry.
void appendEntry(SaveTransaction& save, const HistoryScan& scan, const HistoryEntry& entry) {
  save.append(std::string(kHistoryLog), scan.whole_bytes, entryLine(entry));
}

// Adds to the save the base file with the figures the entry `number` sets,
// where it sets any.
bool withBase(SaveTransaction& save, std::size_t number, const BaseUpdate& base,
              SaveFailure* failure) {
  return base.figures.empty() ||
         addExchangeBase(save, base.exchange, number, base.figures, failure);
}

// The history as a save under its lock finds it, or false with *failure
// set where its log cannot be read.
bool scanUnderLock(FileSystem& files, HistoryScan* history, SaveFailure* failure) {
  *history = scanHistory(files);
  if (!history->state.unreadable()) return true;
  *failure = {std::string(kHistoryLog), history->state.reason};
  return false;
}

bool savesDataFiles(std::span<const FileChange> changes) {
  return std::any_of(changes.begin(), changes.end(),
                     [](const FileChange& change) { return isDataFile(change.name); });
}

// Reads the log's lines from a point on, one at a time, each at most
// kMostHistoryLine long (the rest of a longer one is passed over).
class LogLines {
 public:
  explicit LogLines(InputFile& file) : file_(file), block_(64 * 1024, '\0') {}

  // Goes on from offset, the start of line number `line`.
  bool seek(std::uint64_t offset, std::size_t line, std::string* reason) {
    at_ = end_ = 0;
    offset_ = offset;
    line_ = line - 1;
    return file_.seek(offset, reason);
  }

  enum class Got { kLine, kTorn, kEnd, kFailed };
  // The next line, without its line end, in *text; *longer where it was
  // cut at the bound.
  Got next(std::string* text, bool* longer, std::string* reason) {
    text->clear();
    *longer = false;
    start_ = offset_;
    ++line_;
    for (;;) {
      if (at_ == end_) {
        std::size_t got = 0;
        if (!file_.read(block_.data(), block_.size(), &got, reason)) return Got::kFailed;
        if (got == 0) return text->empty() && !*longer ? Got::kEnd : Got::kTorn;
        at_ = 0;
        end_ = got;
      }
      const char* from = block_.data() + at_;
      const void* newline = std::memchr(from, '\n', end_ - at_);
      const std::size_t size =
          newline == nullptr ? end_ - at_
                             : static_cast<std::size_t>(static_cast<const char*>(newline) - from);
      const std::size_t room = kMostHistoryLine - std::min(kMostHistoryLine, text->size());
      text->append(from, std::min(size, room));
      if (size > room) *longer = true;
      at_ += size;
      offset_ += size;
      if (newline != nullptr) {
        ++at_;
        ++offset_;
        return Got::kLine;
      }
    }
  }

  std::size_t line() const { return line_; }
  std::uint64_t start() const { return start_; }  // of the line last read
  std::uint64_t offset() const { return offset_; }

 private:
  InputFile& file_;
  std::string block_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t start_ = 0;
  std::size_t line_ = 0;
};

// Where a reading of the log may start again: a line's offset and number,
// and the number of the entry before it.
struct LogPoint {
  std::uint64_t offset = 0;
  std::size_t line = 1;
  std::size_t number_before = 0;
};

// Reads whole lines of the log from `from` until `stop` bytes, handing
// entries and bad lines on; fills in what it found past `from`.
bool scanLines(LogLines& lines, const LogPoint& from, std::uint64_t stop, HistoryScan* scan,
               const std::function<bool(const HistoryEntry&, const LogPoint&)>& on_entry,
               const BadLineVisitor& on_bad_line) {
  std::string reason;
  if (!lines.seek(from.offset, from.line, &reason)) {
    scan->state = {FileStatus::kUnreadable, reason, false};
    return false;
  }
  std::size_t number_before = from.number_before;
  std::string text;
  bool longer = false;
  while (lines.offset() < stop) {
    const LogLines::Got got = lines.next(&text, &longer, &reason);
    if (got == LogLines::Got::kEnd) break;
    if (got == LogLines::Got::kFailed) {
      scan->state = {FileStatus::kUnreadable, reason, false};
      return false;
    }
    if (got == LogLines::Got::kTorn) {
      scan->torn_line = lines.line();
      break;
    }
    scan->whole_bytes = lines.offset();
    const LogPoint point{lines.start(), lines.line(), number_before};
    std::optional<HistoryEntry> entry = longer ? std::nullopt : parseEntry(text);
    if (!entry) {
      if (on_bad_line) {
        on_bad_line(lines.line(),
                    longer ? "it is longer than " + std::to_string(kMostHistoryLine / 1024) + " KiB"
                           : "it is no entry of the history");
      }
      continue;
    }
    if (number_before != 0 && entry->number <= number_before) {
      if (on_bad_line) {
        on_bad_line(lines.line(), "its save number " + std::to_string(entry->number) +
                                      " is not above " + std::to_string(number_before) +
                                      ", the one before it");
      }
      continue;
    }
    number_before = entry->number;
    ++scan->entries;
    if (scan->first_number == 0) scan->first_number = entry->number;
    scan->last_number = entry->number;
    if (on_entry && !on_entry(*entry, point)) return true;
  }
  return true;
}

// The log opened for a reading, or the scan that says why there is none.
OpenedFile openLog(FileSystem& files, HistoryScan* scan) {
  // A history folder that is not census's own is never read nor written:
  // through a link it could be anything anywhere.
  if (std::string problem = files.historyProblem(); !problem.empty()) {
    scan->kept = true;
    scan->state = {FileStatus::kUnreadable, std::move(problem), false};
    return {};
  }
  scan->kept = files.folderExists(std::string(kHistoryFolderName));
  if (!scan->kept) return {};
  OpenedFile opened = files.openForReading(std::string(kHistoryLog));
  if (opened.status == OpenStatus::kUnreadable) {
    scan->state = {FileStatus::kUnreadable, opened.reason, false};
  } else if (opened.status == OpenStatus::kOpen) {
    scan->state.status = FileStatus::kSaved;
  }
  return opened;
}

}  // namespace

std::string_view wayName(SaveWay way) { return kWayNames[static_cast<std::size_t>(way)]; }

bool isDataFile(std::string_view name) {
  if (name == kFacilityFileName || name == kCensusGridFileName) return true;
  for (const StateList& list : stateLists()) {
    if (list.file_name == name) return true;
  }
  return false;
}

std::string dataFileSharedWith(FileSystem& files, std::string_view name) {
  std::vector<std::string_view> names = {kFacilityFileName, kCensusGridFileName};
  for (const StateList& list : stateLists()) names.push_back(list.file_name);
  const std::string canonical = files.fileIdentity(std::string(name));
  for (const std::string_view other : names) {
    if (other != name && files.fileIdentity(std::string(other)) == canonical) {
      return std::string(other);
    }
  }
  return "";
}

bool dataFilesAreDistinct(FileSystem& files, std::span<const FileChange> changes,
                          SaveFailure* failure) {
  for (const FileChange& change : changes) {
    if (!isDataFile(change.name)) continue;
    if (const std::string other = dataFileSharedWith(files, change.name); !other.empty()) {
      *failure = {change.name, "it is one file with " + other +
                                   " (a link, a second name or a mount leads from one to the "
                                   "other)"};
      return false;
    }
  }
  return true;
}

HistoryScan scanHistory(FileSystem& files, const EntryVisitor& on_entry,
                        const BadLineVisitor& on_bad_line) {
  HistoryScan scan;
  OpenedFile log = openLog(files, &scan);
  if (log.status != OpenStatus::kOpen) return scan;
  LogLines lines(*log.file);
  const auto visit = [&](const HistoryEntry& entry, const LogPoint&) {
    return !on_entry || on_entry(entry);
  };
  scanLines(lines, LogPoint{}, std::numeric_limits<std::uint64_t>::max(), &scan, visit,
            on_bad_line);
  return scan;
}

HistoryScan visitNewestFirst(FileSystem& files, const EntryVisitor& visit) {
  // A first reading marks where every few thousandth entry begins; then
  // each stretch between two marks is read again, last first, and its
  // entries handed on newest first.
  constexpr std::size_t kStretch = 4096;
  HistoryScan scan;
  OpenedFile log = openLog(files, &scan);
  if (log.status != OpenStatus::kOpen) return scan;
  LogLines lines(*log.file);
  std::vector<LogPoint> marks;
  const auto mark = [&](const HistoryEntry&, const LogPoint& point) {
    if (scan.entries % kStretch == 1) marks.push_back(point);
    return true;
  };
  if (!scanLines(lines, LogPoint{}, std::numeric_limits<std::uint64_t>::max(), &scan, mark, {})) {
    return scan;
  }
  const std::uint64_t end = scan.whole_bytes;
  std::vector<HistoryEntry> stretch;
  for (std::size_t i = marks.size(); i-- > 0;) {
    stretch.clear();
    HistoryScan again;
    const auto keep = [&](const HistoryEntry& entry, const LogPoint&) {
      stretch.push_back(entry);
      return true;
    };
    const std::uint64_t stop = i + 1 < marks.size() ? marks[i + 1].offset : end;
    if (!scanLines(lines, marks[i], stop, &again, keep, {})) {
      scan.state = again.state;
      return scan;
    }
    for (auto entry = stretch.rbegin(); entry != stretch.rend(); ++entry) {
      if (!visit(*entry)) return scan;
    }
  }
  return scan;
}

std::optional<std::string> readKeptContent(FileSystem& files, const std::string& sha256,
                                           std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  *problem = "missing";
  if (!isContentDigest(sha256)) return std::nullopt;
  const std::string name = keptContentName(sha256);
  if (files.openForReading(name).status == OpenStatus::kMissing) return std::nullopt;
  std::string content;
  std::string reason;
  // Held open by another program (a backup, a virus scanner), say.
  if (!readWholeFile(files, name, &content, &reason)) {
    *problem = "unreadable: " + reason;
    return std::nullopt;
  }
  if (sha256Hex(content) != sha256) {
    *problem = "damaged (its SHA-256 is not its name)";
    return std::nullopt;
  }
  return content;
}

bool startHistory(FileSystem& files, std::string* reason) {
  const std::string folder(kHistoryFolderName);
  return files.folderExists(folder) || files.makeFolder(folder, reason);
}

bool recordPush(FileSystem& files, const std::string& user, std::time_t moment,
                const std::string& sent_to, const std::string& summary, const BaseUpdate& base,
                SaveFailure* failure) {
  if (std::string problem = files.historyProblem(); !problem.empty()) {
    *failure = {std::string(kHistoryFolderName), std::move(problem)};
    return false;
  }
  if (!files.folderExists(std::string(kHistoryFolderName))) return true;
  if (!isOneField(sent_to) || !isOneField(summary)) {
    *failure = {std::string(kHistoryLog), "a push is recorded with one line of text"};
    return false;
  }
  SaveTransaction save(files);
  save.recordWith(nullptr);  // it is its own entry
  // The entry is made under the save's lock, after the last one.
  save.whenLocked(std::string(kHistoryLog), [&](SaveTransaction& locked, SaveFailure* failed) {
    HistoryScan history;
    if (!scanUnderLock(files, &history, failed)) return false;
    const HistoryEntry entry{.number = nextSaveNumber(history, failed),
                             .time = utcText(moment, "%Y-%m-%dT%H:%M:%SZ"),
                             .way = std::string(kPushWay),
                             .user = userField(user),
                             .files = {},
                             .sent_to = sent_to,
                             .summary = summary};
    if (entry.number == 0) return false;
    appendEntry(locked, history, entry);
    return withBase(locked, entry.number, base, failed);
  });
  return save.commit(failure);
}

void setBaseWhenLocked(SaveTransaction& save, const BaseUpdate& base) {
  if (base.figures.empty()) return;
  // The entry the history will record the save by is the next, made under
  // the same lock after this.
  save.whenLocked(std::string(kExchangeBaseFile),
                  [&base](SaveTransaction& locked, SaveFailure* failed) {
                    FileSystem& files = locked.files();
                    if (!files.folderExists(std::string(kHistoryFolderName))) return true;
                    HistoryScan history;
                    if (!scanUnderLock(files, &history, failed)) return false;
                    const std::size_t number = nextSaveNumber(history, failed);
                    return number != 0 && withBase(locked, number, base, failed);
                  });
}

HistoryRecorder::HistoryRecorder(SaveWay way, std::string user, std::function<std::time_t()> clock)
    : way_(way), user_(userField(std::move(user))), clock_(std::move(clock)) {}

bool HistoryRecorder::allowsSave(const SaveTransaction& save, SaveFailure* failure) {
  return dataFilesAreDistinct(save.files(), save.changes(), failure);
}

bool HistoryRecorder::prepareSave(const SaveTransaction& save, SaveFailure* failure) {
  started_in_ = nullptr;
  if (!savesDataFiles(save.changes())) return true;
  FileSystem& files = save.files();
  const std::string folder(kHistoryFolderName);
  if (std::string problem = files.historyProblem(); !problem.empty()) {
    *failure = {folder, std::move(problem)};
    return false;
  }
  // The dialogue records where a history is kept; any other way starts one.
  if (files.folderExists(folder) || way_ == SaveWay::kDialogue) return true;
  std::string reason;
  if (!files.checkChanges(save.changes(), failure)) return false;
  if (!startHistory(files, &reason)) {
    *failure = {folder, reason};
    return false;
  }
  started_in_ = &files;
  return true;
}

void HistoryRecorder::saveEnded(bool saved, const SaveFailure& failure) {
  last_failure_ = failure;
  // A save that failed starts no history either.
  if (!saved && started_in_ != nullptr) {
    started_in_->removeEmptyFolder(std::string(kHistoryFolderName));
  }
  started_in_ = nullptr;
}

bool HistoryRecorder::addRecord(SaveTransaction& save, SaveFailure* failure) {
  FileSystem& files = save.files();
  if (!savesDataFiles(save.changes()) || !files.folderExists(std::string(kHistoryFolderName))) {
    return true;
  }
  HistoryScan history;
  if (!scanUnderLock(files, &history, failure)) return false;
  HistoryEntry entry;
  entry.number = nextSaveNumber(history, failure);
  if (entry.number == 0) return false;
  entry.time = utcText(clock_(), "%Y-%m-%dT%H:%M:%SZ");
  entry.way = wayName(way_);
  entry.user = user_;

  // What the entry keeps, gathered before the save grows by it.
  struct Kept {
    std::string sha256;
    std::string content;    // the new content; empty for one copied
    std::string copy_from;  // a content before, copied from the file itself
    std::uint64_t bytes = 0;
    std::string mode_of;
  };
  std::vector<Kept> kept;
  // Keeps a content once; one already kept is checked like a new one, and
  // takes the list's permission bits again: a list made private makes its
  // copies so.
  const auto keep = [&](Kept content) {
    if (content.sha256 == kNoContent) return;
    const bool queued = std::any_of(kept.begin(), kept.end(), [&](const Kept& other) {
      return other.sha256 == content.sha256;
    });
    if (!queued) kept.push_back(std::move(content));
  };
  for (const FileChange& change : save.changes()) {
    if (!isDataFile(change.name)) continue;
    // The content before is read as a stream and copied by the save from
    // the file itself, which no other save changes while this one holds
    // the lock: a long list is never held whole.
    std::string before = std::string(kNoContent);
    std::uint64_t before_size = 0;
    OpenedFile opened = files.openForReading(change.name);
    if (opened.status != OpenStatus::kMissing) {
      std::string reason = opened.reason;
      if (opened.status != OpenStatus::kOpen ||
          !digestInputFile(*opened.file, &before, &before_size, &reason)) {
        *failure = {change.name, reason};
        return false;
      }
    }
    const bool removed = change.verb == FileChange::Verb::kRemove;
    std::string after_content = removed ? "" : files.contentAsWritten(change);
    const std::string after = removed ? std::string(kNoContent) : sha256Hex(after_content);
    keep({before, "", change.name, before_size, change.name});
    keep({after, std::move(after_content), "", 0, change.name});
    entry.files.push_back({change.name, before, after});
  }
  for (Kept& content : kept) {
    const std::string name = keptContentName(content.sha256);
    if (content.copy_from.empty()) {
      save.keep(name, std::move(content.content), content.mode_of);
    } else {
      save.keepCopy(name, content.copy_from, content.bytes, content.mode_of);
    }
  }
  appendEntry(save, history, entry);
  return true;
}

}  // namespace census
