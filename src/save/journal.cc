/*
 * Turns the save journal into bytes and back, and checks every name it holds. journalText writes a
 * header and then, for each file, two NUL-ended fields: the file's name, and either its
 * temporary's name or "+before+appended" for a log appended in place. It adds a commit mark at the
 * end where the save is decided. readJournal reverses this, filling a JournalPlan and returning a
 * reason wherever a name is not one a save writes. The small name checks and folder joins are
 * shared with recovery and the transaction.
 */
#include "save/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/text.h"
#include "os/disk.h"
#include "os/platform.h"

namespace census {
namespace {

constexpr std::string_view kJournalHeader = "census save journal\n";
constexpr std::string_view kCommitMark = "commit\n";

// A plain name is one entry directly inside a folder: it holds no separator and no NUL, and it
// cannot climb out as "." or "..".
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kPathSeparators) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The limit is 20 characters because 2^64-1 has 20 digits. from_chars must consume all of text and
// reports overflow, so "12a" and "99999999999999999999" both fail. A null value only checks.
bool isDigits(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (value != nullptr) *value = number;
  return true;
}

}  // namespace

// An appended file writes "+" before its two lengths: 345120 bytes before and 172 appended give
// the field "+345120+172".
std::string journalText(const std::vector<JournalFile>& files, bool committed) {
  std::string text(kJournalHeader);
  for (const JournalFile& file : files) {
    text.append(file.name).push_back('\0');
    if (file.appended) {
      text.append("+" + std::to_string(file.length_before) + "+" +
                  std::to_string(file.length_appended));
    } else {
      text.append(file.temporary);
    }
    text.push_back('\0');
  }
  // The mark goes after the last name's NUL, which is how readJournal tells it from a name.
  if (committed) text.append(kCommitMark);
  return text;
}

bool isHistoryName(std::string_view name) {
  return name.size() > kHistoryFolderName.size() && name.starts_with(kHistoryFolderName) &&
         name[kHistoryFolderName.size()] == '/';
}

bool isAppendedHistoryFile(std::string_view name) {
  return isHistoryName(name) &&
         std::find(std::begin(kAppendedHistoryFiles), std::end(kAppendedHistoryFiles),
                   name.substr(kHistoryFolderName.size() + 1)) != std::end(kAppendedHistoryFiles);
}

// A SHA-256 digest in hex is 64 characters.
bool isContentDigest(std::string_view text) { return text.size() == 64 && isLowerHex(text); }

std::string keptContentName(std::string_view sha256) {
  return std::string(kHistoryFolderName) + "/" + std::string(sha256);
}

std::string rejectedJournalName(std::string_view utc_stamp) {
  return std::string(kSaveJournalName) + ".rejected-" + std::string(utc_stamp);
}

bool isSavedName(std::string_view name) {
  if (isHistoryName(name)) {
    return isAppendedHistoryFile(name) ||
           isContentDigest(name.substr(kHistoryFolderName.size() + 1));
  }
  // starts_with, not equality, so names that extend the journal's, such as
  // ".census-save.journal.new" or a rejected journal, are refused too.
  return isPlainName(name) && !name.starts_with(kSaveLockName) &&
         !name.starts_with(kSaveJournalName);
}

bool isTemporaryNameFor(std::string_view temporary, std::string_view target,
                        unsigned long* process) {
  const std::string front =
      "." + std::string(disk::temporaryStem(target)) + std::string(disk::kTemporaryMark);
  if (!temporary.starts_with(front) || !temporary.ends_with(disk::kTemporaryEnd)) return false;
  // What lies between the front and the end must be PROCESS "-" NUMBER. Only the first run is
  // handed back, as the process.
  std::string_view numbers = temporary.substr(front.size());
  numbers.remove_suffix(disk::kTemporaryEnd.size());
  // The first dash splits the runs; any later dash lands in the second run and fails isDigits.
  const std::size_t dash = numbers.find('-');
  std::uint64_t number = 0;
  if (dash == std::string_view::npos || !isDigits(numbers.substr(0, dash), &number) ||
      !isDigits(numbers.substr(dash + 1), nullptr)) {
    return false;
  }
  if (process != nullptr) *process = static_cast<unsigned long>(number);
  return true;
}

std::string readJournal(std::string_view text, JournalPlan* plan) {
  if (text.empty() || kJournalHeader.starts_with(text)) return "";  // cut short as it was made
  if (!text.starts_with(kJournalHeader)) return "it does not start as a census save journal";
  text.remove_prefix(kJournalHeader.size());
  // The mark follows the last name's NUL: no name holds one.
  plan->committed =
      text.ends_with(kCommitMark) &&
      (text.size() == kCommitMark.size() || text[text.size() - kCommitMark.size() - 1] == '\0');
  // The mark is dropped so the loop sees only NUL-ended pairs.
  if (plan->committed) text.remove_suffix(kCommitMark.size());
  for (;;) {
    // The loop ends where no NUL is left. What remains is either nothing or a name cut short.
    const std::size_t name_end = text.find('\0');
    if (name_end == std::string_view::npos) break;
    const std::size_t temporary_end = text.find('\0', name_end + 1);
    // A journal cut short as it was written: no temporary file was made yet.
    if (temporary_end == std::string_view::npos) {
      if (plan->committed) return "its last name is cut short";
      // Without the mark, a trailing name and a half-written temporary are dropped, not refused.
      break;
    }
    const std::string_view name = text.substr(0, name_end);
    const std::string_view temporary = text.substr(name_end + 1, temporary_end - name_end - 1);
    text.remove_prefix(temporary_end + 1);
    if (!isSavedName(name)) {
      return "it names " + quotedForScreen(name) + ", which is no file a save writes here";
    }
    if (temporary.starts_with('+')) {
      JournalFile appended{std::string(name), "", true};
      // The search starts after the leading '+'. In "+345120+172", second is 7, giving before
      // 345120 and added 172. An empty run, as in "++5", fails isDigits.
      const std::size_t second = temporary.find('+', 1);
      std::uint64_t before = 0;
      std::uint64_t added = 0;
      if (!isAppendedHistoryFile(name) || second == std::string_view::npos ||
          !isDigits(temporary.substr(1, second - 1), &before) ||
          !isDigits(temporary.substr(second + 1), &added)) {
        return "it names " + quotedForScreen(temporary) + ", which is no append to " +
               quotedForScreen(name);
      }
      appended.length_before = before;
      appended.length_appended = added;
      plan->files.push_back(std::move(appended));
      continue;
    }
    // Which file's temporary it is, is told where its target is known.
    if (!temporary.empty() &&
        (!isPlainName(temporary) || !temporary.ends_with(disk::kTemporaryEnd))) {
      return "it names " + quotedForScreen(temporary) + ", which is no temporary file of " +
             quotedForScreen(name);
    }
    plan->files.push_back({std::string(name), std::string(temporary)});
  }
  // A committed journal must end exactly at its last pair, before the mark.
  if (plan->committed && !text.empty()) return "it holds text that is no name";
  return "";
}

std::string inFolder(const std::string& folder, std::string_view name) {
  // In "." a name is its own path, with no "./" in front.
  if (folder == ".") return std::string(name);
  return kPathSeparators.find(folder.back()) != std::string_view::npos
             ? folder + std::string(name)
             : folder + "/" + std::string(name);
}

bool nameInFolder(const std::string& folder, const std::string& path, std::string* name) {
  if (folder == ".") {
    *name = path;
    return true;
  }
  if (!path.starts_with(folder)) return false;
  std::string_view rest = std::string_view(path).substr(folder.size());
  // Where folder does not end in a separator, the rest must start with one. So "out" matches
  // "out/x.csv" but not "outer/x".
  if (kPathSeparators.find(folder.back()) == std::string_view::npos) {
    if (rest.empty() || kPathSeparators.find(rest.front()) == std::string_view::npos) return false;
    rest.remove_prefix(1);
  }
  *name = rest;
  return true;
}

}  // namespace census
