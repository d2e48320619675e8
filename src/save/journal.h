// The save journal: what a save that is under way keeps in its folder, so
// that a start after a kill or a power cut can finish or undo it.
//
// The journal is the file ".census-save.journal" in the folder of the save.
// Its bytes: a header line, then for each file the save replaces its name
// in the folder and its temporary file's name, each ended by a NUL byte (an
// empty temporary name for a file the save removes; for the history's log,
// which a save appends its entry to in place, "+" its length before and "+"
// the length of what is appended), and, once the save is decided, the
// commit mark:
//
//   census save journal\n
//   datas.dat\0.datas.dat.census-4711-0.tmp\0
//   census-history/log\0+345120+172\0               (appended in place)
//   census-history/9f86d0...\0\0                    (removed: no temporary)
//   commit\n
//
// A name is a plain name in the folder (a data file, an output the
// operator named), or "census-history/" and "log", "exchanged" or 64
// lowercase hex digits. A temporary file's name is the one the writer gives
// it: "." NAME ".census-" PROCESS "-" NUMBER ".tmp", NAME being the last
// name of its target, in its target's folder (a data file that is a link
// is replaced where the link leads).
//
// A journal without the mark is undone (its temporary files removed, an
// appended log cut back to its length before, where it holds no more than
// that and what was appended); one with it is finished (each temporary file
// still there renamed over its target, each file to remove removed). A
// journal cut short as it was written (a header or a name cut) is one
// without the mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace census {

inline constexpr std::string_view kSaveJournalName = ".census-save.journal";
inline constexpr std::string_view kSaveLockName = ".census-save.lock";
// The journal with its commit mark is written under this name first, then
// renamed over the journal: the mark is never half there.
inline constexpr std::string_view kCommittingJournalName = ".census-save.journal.new";
// The folder of the history, whose log, base of the exchanges and kept
// contents a save may write beside the data files, and those two files.
inline constexpr std::string_view kHistoryFolderName = "census-history";
inline constexpr std::string_view kHistoryLog = "census-history/log";
inline constexpr std::string_view kExchangeBaseFile = "census-history/exchanged";
// The files of the history a save appends to in place: its log, and the
// base of the exchanges with DHIS2 servers.
inline constexpr std::string_view kAppendedHistoryFiles[] = {"log", "exchanged"};

// A journal names a few files; one larger than this is no journal of census's.
inline constexpr std::size_t kMostJournalBytes = 64 * 1024;

// One file of a journal, by its names in the folder of the save.
struct JournalFile {
  std::string name;       // "datas.dat", "census-history/log"
  std::string temporary;  // its temporary file's last name; "" for a file to remove
  // Where the log is appended to in place (temporary is then ""): its
  // length before and the length appended.
  bool appended = false;
  std::uint64_t length_before = 0;
  std::uint64_t length_appended = 0;
};

struct JournalPlan {
  bool committed = false;
  std::vector<JournalFile> files;
};

// The journal's bytes for these files, with the commit mark where committed.
std::string journalText(const std::vector<JournalFile>& files, bool committed);

// Reads a journal's bytes into *plan, checking every name. Returns "" where
// it is census's own, else why it is not ("it names \"../x\", which is no
// file a save writes here").
std::string readJournal(std::string_view text, JournalPlan* plan);

// Whether name is one a save writes in its folder: a plain name that is not
// the journal's nor the lock's, or a file of the history: one appended to,
// or a kept content.
bool isSavedName(std::string_view name);

// Whether name is a file of the history a save appends to in place.
bool isAppendedHistoryFile(std::string_view name);

// Whether name lies in the history's folder ("census-history/log").
bool isHistoryName(std::string_view name);

// Whether text is the digest a kept content is named by: 64 lowercase hex
// digits of its SHA-256.
bool isContentDigest(std::string_view text);

// The name in the folder of the content whose digest is sha256, as the
// history keeps it: "census-history/9f86d0...".
std::string keptContentName(std::string_view sha256);

// The name a journal census will not act on is set aside as, stamped with
// the UTC time: ".census-save.journal.rejected-20261213T101500Z".
std::string rejectedJournalName(std::string_view utc_stamp);

// Whether temporary is a name the writer gives a temporary file of the
// file whose last name is target: ".datas.dat.census-4711-2.tmp"; where it
// is, *process is the number of the process that made it.
bool isTemporaryNameFor(std::string_view temporary, std::string_view target,
                        unsigned long* process = nullptr);

// folder and name joined: "census-history/log", "out/x.csv"; name alone in ".".
std::string inFolder(const std::string& folder, std::string_view name);

// The name of path in folder, where path lies in it: "census-history/log"
// of "." and "census-history/log", "x.csv" of "out" and "out/x.csv".
bool nameInFolder(const std::string& folder, const std::string& path, std::string* name);

}  // namespace census
