// A save as a transaction: the FileSystem over a set of primitives (the
// disk's, or the tests' in memory).
//
// The states of a save (SaveState), and the function that moves it from
// each to the next; a save passes through them in this order, one by one,
// or stops:
//
//   PLANNED    every file's target is known and may be written   planSteps
//   LOCKED     the folder's lock is held, and any journal an
//              earlier save left is settled                       lockFolder
//   JOURNALED  the journal names every file and its temporary,
//              and the log's length before its entry              writeJournal
//   WRITTEN    every temporary file is whole and flushed, then
//              the log's entry appended in place and flushed      writeTemporaries
//   COMMITTED  the journal bears the commit mark (saves of
//              two files or more, or that append to the log)      commit
//   RENAMED    every temporary file is renamed over its target    renameAll
//   ENDED      the journal is removed, then the lock let go as
//              the save returns                                   endSave
//
// The invariants:
//   1. Until COMMITTED, every target holds its old content: nothing is
//      renamed before the commit mark is on the disk. The log holds its
//      old bytes first, and what is appended after them is cut off again
//      where the save is undone: the journal that says how long the log
//      was is on the disk, by its name, before anything is appended.
//   2. Before the commit mark is on the disk, every temporary file's
//      content and name are: a start that finds the mark renames only
//      whole files.
//   3. A start that finds a journal without the mark removes its temporary
//      files; one that finds the mark renames those still there.
//   4. Every save of a folder, of data files, of the history or of both,
//      holds the folder's one lock from LOCKED to ENDED; a file a save
//      reads under it (a version, the history's log) cannot change.
//   5. A save writes only the names its caller gave (and its own journal,
//      lock and temporary files), in its folder or, for a data file that is
//      a link, where the link leads; a name in the history is written only
//      in a history folder of census's own, never through a link.
//   6. A failure before COMMITTED leaves every file as it was; one after it
//      is reported as a failure, and the next start finishes the save. A
//      failure to flush the commit mark is after it: the mark may be on the
//      disk, so the save is decided, and nothing is renamed before a start
//      has read the journal again.
//
// What a save flushes, and why no less will do (a save of N files in one
// folder; one file needs no commit):
//   - the journal, as it is made (1): its name and content are on the disk
//     with the temporary files' names, so a power cut leaves nothing behind;
//   - each temporary file (N): invariant 2;
//   - the folder after the temporary files (1, N > 1 only): their names,
//     invariant 2;
//   - the journal with the mark and the folder after its rename (2, N > 1
//     only): COMMITTED is on the disk before anything is renamed;
//   - the folder after the renames (1): a save reported done survives a
//     power cut.
// So 3 for one file and N + 5 for several. The history's log is not
// copied: its entry is appended in place and flushed (1), after the
// journal's folder is (1, where no temporary file is made beside it), so a
// save writes as many bytes however long the history is. The journal's
// removal is not flushed: a journal found again after a power cut names
// temporary files that are gone, and an append it finds committed, and its
// settling changes nothing.
//
// An output the operator named that is alone in its save (export -o) needs
// no journal and no lock: its rename is one step. A temporary file a kill
// left of it is removed by the next output to that name.
#include "save/transaction.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <vector>

#include "base/text.h"
#include "os/primitives.h"
#include "save/file_system.h"
#include "save/journal.h"
#include "save/recovery.h"

namespace census {

enum class SaveState { kPlanned, kLocked, kJournaled, kWritten, kCommitted, kRenamed, kEnded };

// One file of a save, as it will be done.
struct SaveStep {
  const FileChange* file;
  std::string name;         // as the journal names it: in the save's folder
  std::string target;       // the file to replace, links followed (not in the history)
  bool write_into = false;  // not a regular file: written into, not replaced
  int descriptor = -1;      // one of this process's own, written at its position
  bool remove = false;      // removed, not replaced: it has no temporary file
  bool reused = false;      // a kept content already there as it should be: left alone
  bool append = false;      // the log, its entry appended in place: no temporary file
  unsigned mode = 0;        // the permission bits to give it; 0 for the system's default
  std::string temporary;    // beside the target
};

namespace {

// Moves a save on to the state that follows its own: none is skipped and
// none gone back to, so each invariant holds from its state on (asserted
// where asserts are on, as in the sanitizers' build).
void advance(SaveState* state, SaveState next) {
  assert(static_cast<int>(next) == static_cast<int>(*state) + 1);
  *state = next;
}

bool fail(SaveFailure* failure, const std::string& name, std::string reason) {
  *failure = {name, std::move(reason)};
  return false;
}

// The folder whose lock and journal a save of name takes: its own, or for
// a name in the history, the folder the history is kept for.
std::string saveFolderOf(const std::string& name) {
  if (isHistoryName(name)) return ".";
  return disk::folderOf(name);
}

// The permission bits of the regular file at name, links followed; 0
// where there is none.
unsigned modeOf(FilePrimitives& p, const std::string& name) {
  disk::PathInfo info;
  std::string ignored;
  if (p.inspectFollowingLinks(p.resolveLinks(name), &info, &ignored, disk::Writability::kSkip) &&
      disk::isRegularFile(info.kind)) {
    return info.mode;
  }
  return 0;
}

// Works out how one file is to be saved, or why it cannot be. Which way a
// file is written follows from what it is, never from how it is named.
bool planStep(FilePrimitives& p, const FileChange& file, SaveStep* step, SaveFailure* failure) {
  using Verb = FileChange::Verb;
  step->file = &file;
  step->remove = file.verb == Verb::kRemove;
  if (std::string why = p.untrustedLink(file.name); !why.empty()) {
    return fail(failure, file.name, why);
  }
  if (file.verb == Verb::kOutput) {
    step->descriptor = p.descriptorNamed(file.name);
    if (step->descriptor >= 0) {
      step->write_into = true;
      step->target = file.name;
      return true;
    }
  }
  std::string reason;
  if (isHistoryName(file.name)) {
    if (!targetOf(p, ".", file.name, step->remove, &step->target, &reason)) {
      return fail(failure, file.name, reason);
    }
    // A log that grows by its entry is written in place: a save costs the
    // entry, however long the history.
    step->append = file.verb == Verb::kAppend;
  } else {
    step->target = p.resolveLinks(file.name);
  }
  disk::PathInfo info;
  if (!p.inspectFollowingLinks(step->target, &info, &reason, disk::Writability::kTell))
    return fail(failure, file.name, reason);
  // The new content is made beside its target before it replaces it.
  if (info.kind != disk::Kind::kOther && !disk::isDirectory(info.kind) &&
      !p.folderTakesNewFiles(disk::folderOf(step->target), &reason)) {
    return fail(failure, file.name, reason);
  }
  // A copy is readable by no more users than its original, each time it is
  // made or used again.
  const unsigned copied_mode = file.mode_of.empty() ? 0 : modeOf(p, file.mode_of);
  switch (info.kind) {
    case disk::Kind::kMissing:
      step->mode = copied_mode;
      return true;
    case disk::Kind::kOwnDirectory:
    case disk::Kind::kForeignDirectory:
      return fail(failure, file.name, errorText(EISDIR));
    case disk::Kind::kLink:  // not found where links are followed
    case disk::Kind::kOther:
      if (file.verb != Verb::kOutput) {
        return fail(failure, file.name, "not a regular file");
      }
      step->write_into = true;
      return true;
    case disk::Kind::kOwnFile:
    case disk::Kind::kForeignFile:
      if (!info.writable) return fail(failure, file.name, info.not_writable);
      step->mode = copied_mode != 0 ? copied_mode : info.mode;
      step->reused = file.verb == Verb::kKeep && step->mode == info.mode;
      return true;
  }
  return true;
}

// Two names of a save that lead to one file would have one content
// overwrite the other's: such a save is refused before anything is
// written. Files are told apart by what they are on the disk, not by their
// names, so two mounts of one folder are one folder.
bool distinctTargets(FilePrimitives& p, const std::vector<SaveStep>& steps, SaveFailure* failure) {
  std::vector<std::string> seen;
  for (const SaveStep& step : steps) {
    if (step.descriptor >= 0) continue;
    std::string identity = p.fileIdentity(step.target);
    if (identity.empty()) {
      // Not there yet: known by its folder and its name in it.
      const std::string folder = p.fileIdentity(disk::folderOf(step.target));
      identity = (folder.empty() ? p.canonicalPath(step.target) : folder) + "/" +
                 disk::baseNameOf(step.target);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] != identity) continue;
      return fail(failure, step.file->name,
                  "it is the same file as " + safeForScreen(steps[i].file->name));
    }
    seen.push_back(std::move(identity));
  }
  return true;
}

bool planSteps(FilePrimitives& p, std::span<const FileChange> files, std::vector<SaveStep>* steps,
               SaveFailure* failure) {
  steps->assign(files.size(), SaveStep{});
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!planStep(p, files[i], &(*steps)[i], failure)) return false;
  }
  return distinctTargets(p, *steps, failure);
}

std::vector<JournalFile> journalFiles(const std::vector<SaveStep>& steps,
                                      const std::function<std::string(const SaveStep&)>& written) {
  std::vector<JournalFile> files;
  for (const SaveStep& step : steps) {
    if (step.append) {
      files.push_back({step.name, "", true, step.file->kept_bytes, written(step).size()});
    } else if (!step.write_into && !step.reused) {
      files.push_back({step.name, disk::baseNameOf(step.temporary)});
    }
  }
  return files;
}

bool writeJournal(FilePrimitives& p, const std::string& path, const std::string& text,
                  std::string* reason) {
  p.removeFile(path);
  return p.createNew(path, text, 0, reason);
}

bool syncFolders(FilePrimitives& p, const std::set<std::string>& folders, std::string* reason) {
  for (const std::string& folder : folders) {
    if (!p.syncFolder(folder, reason)) return false;
  }
  return true;
}

// A stream that hands what is written to it on in blocks, and keeps the
// first failure of doing so.
class BlockStreamBuffer final : public std::streambuf {
 public:
  using Sink = std::function<bool(std::string_view block, std::string* reason)>;
  explicit BlockStreamBuffer(Sink sink) : sink_(std::move(sink)), block_(kBlockSize, '\0') {
    setp(block_.data(), block_.data() + block_.size());
  }
  // Hands on what is pending; false once any block failed.
  bool drain() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    if (reason_.empty() && !pending.empty() && !sink_(pending, &reason_) && reason_.empty()) {
      reason_ = errorText(EIO);
    }
    setp(block_.data(), block_.data() + block_.size());
    return reason_.empty();
  }
  const std::string& reason() const { return reason_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  Sink sink_;
  std::string block_;
  std::string reason_;
};

// An output written into a temporary file as it is made (or into a
// descriptor of this process), the temporary renamed over its target at
// commit and removed where it is dropped.
class StreamedOutput final : public OutputFile {
 public:
  StreamedOutput(FilePrimitives& p, std::string name, std::string target, std::string temporary,
                 std::unique_ptr<NewFileWriter> writer, unsigned mode, int descriptor)
      : p_(p),
        name_(std::move(name)),
        target_(std::move(target)),
        temporary_(std::move(temporary)),
        writer_(std::move(writer)),
        mode_(mode),
        buffer_([this, descriptor](std::string_view block, std::string* reason) {
          return writer_ ? writer_->write(block, reason)
                         : p_.writeToDescriptor(descriptor, block, reason);
        }),
        stream_(&buffer_) {}
  ~StreamedOutput() override {
    if (writer_ == nullptr) return;
    writer_.reset();
    p_.removeFile(temporary_);
  }

  std::ostream& stream() override { return stream_; }

  bool commit(SaveFailure* failure) override {
    std::string reason;
    if (!buffer_.drain()) return fail(failure, name_, buffer_.reason());
    if (writer_ == nullptr) return true;  // a descriptor: written as it went
    const bool finished = writer_->finish(mode_, &reason);
    writer_.reset();
    if (!finished || !p_.renameOver(temporary_, target_, &reason)) {
      p_.removeFile(temporary_);
      return fail(failure, name_, reason);
    }
    if (!p_.syncFolder(disk::folderOf(target_), &reason)) return fail(failure, name_, reason);
    return true;
  }

 private:
  FilePrimitives& p_;
  std::string name_;
  std::string target_;
  std::string temporary_;
  std::unique_ptr<NewFileWriter> writer_;
  unsigned mode_;
  BlockStreamBuffer buffer_;
  std::ostream stream_;
};

}  // namespace

// An output gathered whole and saved at commit, by a file system that
// cannot write one as it is made.
class GatheredOutput final : public OutputFile {
 public:
  GatheredOutput(FileSystem& files, std::string name) : files_(files), name_(std::move(name)) {}
  std::ostream& stream() override { return content_; }
  bool commit(SaveFailure* failure) override {
    SaveTransaction save(files_);
    save.recordWith(nullptr);
    save.output(name_, std::move(content_).str());
    return save.commit(failure);
  }

 private:
  FileSystem& files_;
  std::string name_;
  std::ostringstream content_;
};

SaveTransaction::SaveTransaction(FileSystem& files) : files_(files), recorder_(files.recorder()) {}

void SaveTransaction::replace(std::string name, std::string content, std::string if_version) {
  changes_.push_back({.verb = FileChange::Verb::kReplace,
                      .name = std::move(name),
                      .content = std::move(content),
                      .line_ends = LineEnds::kPlatform,
                      .if_version = std::move(if_version)});
}

void SaveTransaction::replaceBytes(std::string name, std::string bytes, std::string if_version) {
  changes_.push_back({.verb = FileChange::Verb::kReplace,
                      .name = std::move(name),
                      .content = std::move(bytes),
                      .if_version = std::move(if_version)});
}

void SaveTransaction::append(std::string name, std::uint64_t after, std::string text) {
  changes_.push_back({.verb = after > 0 ? FileChange::Verb::kAppend : FileChange::Verb::kReplace,
                      .name = std::move(name),
                      .content = std::move(text),
                      .kept_bytes = after});
}

void SaveTransaction::keep(std::string name, std::string content, std::string mode_of) {
  changes_.push_back({.verb = FileChange::Verb::kKeep,
                      .name = std::move(name),
                      .content = std::move(content),
                      .mode_of = std::move(mode_of)});
}

void SaveTransaction::keepCopy(std::string name, std::string from, std::uint64_t bytes,
                               std::string mode_of) {
  changes_.push_back({.verb = FileChange::Verb::kKeep,
                      .name = std::move(name),
                      .mode_of = std::move(mode_of),
                      .copied_from = std::move(from),
                      .kept_bytes = bytes});
}

void SaveTransaction::remove(std::string name, std::string if_version) {
  changes_.push_back({.verb = FileChange::Verb::kRemove,
                      .name = std::move(name),
                      .if_version = std::move(if_version)});
}

void SaveTransaction::output(std::string name, std::string bytes) {
  changes_.push_back(
      {.verb = FileChange::Verb::kOutput, .name = std::move(name), .content = std::move(bytes)});
}

void SaveTransaction::whenLocked(std::string name, LockedStep step) {
  steps_.emplace_back(std::move(name), std::move(step));
}

std::string SaveTransaction::firstName() const {
  if (!changes_.empty()) return changes_.front().name;
  return steps_.empty() ? std::string() : steps_.front().first;
}

bool SaveTransaction::check(SaveFailure* failure) const {
  return (recorder_ == nullptr || recorder_->allowsSave(*this, failure)) &&
         files_.checkChanges(changes_, failure);
}

bool SaveTransaction::runLockedSteps(SaveFailure* failure) {
  for (const auto& [name, step] : steps_) {
    if (!step(*this, failure)) return false;
  }
  return true;
}

bool SaveTransaction::commit(SaveFailure* failure) {
  SaveRecorder* const recorder = recorder_;
  if (recorder != nullptr) {
    if (!recorder->allowsSave(*this, failure) || !recorder->prepareSave(*this, failure)) {
      recorder->saveEnded(false, *failure);
      return false;
    }
    // Recorded last, from every change the other steps added.
    whenLocked(firstName(), [recorder](SaveTransaction& save, SaveFailure* failed) {
      return recorder->addRecord(save, failed);
    });
  }
  const bool saved = files_.commitSave(*this, failure);
  if (recorder != nullptr) recorder->saveEnded(saved, saved ? SaveFailure{} : *failure);
  return saved;
}

bool replaceFiles(FileSystem& files, std::span<const FileReplacement> replacements,
                  SaveFailure* failure) {
  SaveTransaction save(files);
  for (const FileReplacement& file : replacements) save.replace(file.name, file.content);
  return save.commit(failure);
}

SavingFileSystem::SavingFileSystem(FilePrimitives& primitives, DiskOptions options,
                                   std::unique_ptr<FilePrimitives> owned)
    : owned_(std::move(owned)), primitives_(primitives), options_(std::move(options)) {}

OpenedFile SavingFileSystem::openForReading(const std::string& name) {
  return primitives_.openForReading(name);
}

std::optional<FileStamp> SavingFileSystem::stampOf(const std::string& name) {
  return primitives_.stampOf(name);
}

std::string SavingFileSystem::contentAsWritten(const FileChange& file) const {
  return file.line_ends == LineEnds::kPlatform ? primitives_.withPlatformLineEnds(file.content)
                                               : file.content;
}

bool SavingFileSystem::folderExists(const std::string& name) {
  disk::PathInfo info;
  std::string ignored;
  return primitives_.inspectFollowingLinks(name, &info, &ignored, disk::Writability::kSkip) &&
         disk::isDirectory(info.kind);
}

std::string SavingFileSystem::historyProblem() {
  std::string target;
  std::string problem;
  targetOf(primitives_, ".", std::string(kHistoryFolderName) + "/log", false, &target, &problem);
  return problem;
}

bool SavingFileSystem::makeFolder(const std::string& name, std::string* reason) {
  return primitives_.makeFolder(name, reason) &&
         primitives_.syncFolder(disk::folderOf(name), reason);
}

void SavingFileSystem::removeEmptyFolder(const std::string& name) {
  primitives_.removeEmptyFolder(name);
}

std::string SavingFileSystem::canonicalName(const std::string& name) {
  return primitives_.canonicalPath(name);
}

std::string SavingFileSystem::fileIdentity(const std::string& name) {
  const std::string identity = primitives_.fileIdentity(name);
  return identity.empty() ? primitives_.canonicalPath(name) : identity;
}

int SavingFileSystem::descriptorNamed(const std::string& name) {
  return primitives_.descriptorNamed(name);
}

void SavingFileSystem::setSavePatience(std::chrono::milliseconds patience) {
  options_.patience = patience;
}

bool SavingFileSystem::checkChanges(std::span<const FileChange> changes, SaveFailure* failure) {
  std::vector<SaveStep> steps;
  return planSteps(primitives_, changes, &steps, failure);
}

std::unique_ptr<OutputFile> SavingFileSystem::beginOutput(const std::string& name,
                                                          SaveFailure* failure) {
  const FileChange file{.verb = FileChange::Verb::kOutput, .name = name};
  SaveStep step;
  if (!planStep(primitives_, file, &step, failure)) return nullptr;
  if (step.descriptor >= 0) {
    return std::make_unique<StreamedOutput>(primitives_, name, name, "", nullptr, 0,
                                            step.descriptor);
  }
  if (step.write_into) return std::make_unique<GatheredOutput>(*this, name);
  return outputBeside(step, failure);
}

bool SavingFileSystem::commitSave(SaveTransaction& save, SaveFailure* failure) {
  std::vector<SaveStep> steps;
  if (!planSteps(primitives_, save.changes(), &steps, failure)) return false;
  const bool alone = !save.hasLockedSteps();
  if (alone && !steps.empty() && std::all_of(steps.begin(), steps.end(), [](const SaveStep& step) {
        return step.write_into;
      })) {
    return versionsStillHold(*this, save.changes(), failure) && writeInto(steps, failure);
  }
  if (alone && steps.size() == 1 && steps.front().file->verb == FileChange::Verb::kOutput) {
    return versionsStillHold(*this, save.changes(), failure) &&
           replaceAlone(steps.front(), failure);
  }

  SaveState state = SaveState::kPlanned;
  const std::string first = save.firstName();
  const std::string folder = saveFolderOf(first);
  std::unique_ptr<HeldLock> lock;
  if (!lockFolder(folder, first, options_.patience, &lock, failure)) return false;
  if (!save.runLockedSteps(failure)) return false;
  const std::span<const FileChange> files = save.changes();
  if (files.empty()) return true;
  // What stood there may have changed while the lock was awaited.
  if (!planSteps(primitives_, files, &steps, failure) ||
      !versionsStillHold(*this, files, failure)) {
    return false;
  }
  advance(&state, SaveState::kLocked);
  std::size_t replaced = 0;
  for (SaveStep& step : steps) {
    if (step.write_into || step.reused) continue;
    ++replaced;
    if (!nameInFolder(folder, step.file->name, &step.name) || !isSavedName(step.name)) {
      return fail(failure, step.file->name, "not a file of the folder of its save");
    }
    if (!step.remove && !step.append) step.temporary = freeTemporaryName(step.target);
  }
  // A save of several files, or one that appends in place, is decided by
  // its commit mark; a single replaced file by its rename.
  const bool needs_commit =
      replaced >= 2 ||
      std::any_of(steps.begin(), steps.end(), [](const SaveStep& step) { return step.append; });
  const std::string journal = inFolder(folder, kSaveJournalName);
  std::string reason;
  if (!writeJournal(primitives_, journal, journalText(journalFiles(steps, written()), false),
                    &reason)) {
    primitives_.removeFile(journal);
    return fail(failure, files.front().name, reason);
  }
  advance(&state, SaveState::kJournaled);
  const bool written = writeTemporaries(journal, steps, needs_commit, failure);
  if (written) advance(&state, SaveState::kWritten);
  if (!written || !commit(journal, steps, needs_commit, failure)) {
    if (!failure->decided()) settleJournal(primitives_, folder, options_.notice);  // undone
    return false;
  }
  advance(&state, SaveState::kCommitted);
  if (!writeInto(steps, failure) || !renameAll(steps, failure)) {
    // A single file is still as it was, or already new: the next start
    // settles it as well as this one could. Of several, the save is
    // decided, and the journal stays for the next start to finish it.
    if (!needs_commit && !failure->decided()) {
      settleJournal(primitives_, folder, options_.notice);
    } else {
      failure->kind = SaveFailure::Kind::kDecided;
    }
    return false;
  }
  advance(&state, SaveState::kRenamed);
  endSave(journal, &state);
  return true;
}

void SavingFileSystem::endSave(const std::string& journal, SaveState* state) {
  primitives_.removeFile(journal);
  advance(state, SaveState::kEnded);
}

void SavingFileSystem::recoverSaves() {
  if (primitives_.lookAtNotFollowing(std::string(kSaveJournalName)) == disk::Kind::kMissing &&
      primitives_.lookAtNotFollowing(std::string(kSaveLockName)) == disk::Kind::kMissing) {
    return;
  }
  std::unique_ptr<HeldLock> lock;
  SaveFailure failure;
  // A lock in the way with no journal to settle is said by the save it
  // stops, once, not by every start.
  if (!lockFolder(".", std::string(kSaveJournalName), std::chrono::milliseconds(0), &lock,
                  &failure) &&
      !failure.busy() &&
      primitives_.lookAtNotFollowing(std::string(kSaveJournalName)) != disk::Kind::kMissing) {
    say("census: " + failure.reason);
  }
}

void SavingFileSystem::say(const std::string& line) {
  if (options_.notice) options_.notice(line);
}

bool SavingFileSystem::lockFolder(const std::string& folder, const std::string& name,
                                  std::chrono::milliseconds patience,
                                  std::unique_ptr<HeldLock>* lock, SaveFailure* failure) {
  const disk::LockWait wait{patience, [this, folder](const std::string& holder) {
                              say("census: waiting for another save in " +
                                  safeForScreen(primitives_.absolutePath(folder)) +
                                  (holder.empty() ? std::string() : " (process " + holder + ")"));
                            }};
  std::string reason;
  switch (primitives_.lockFolder(inFolder(folder, kSaveLockName), wait, lock, &reason)) {
    case disk::LockResult::kHeld:
      break;
    case disk::LockResult::kBusy:
      fail(failure, name, reason);
      failure->kind = SaveFailure::Kind::kBusy;
      return false;
    case disk::LockResult::kFailed:
      return fail(failure, name, reason);
  }
  if (std::string problem = settleJournal(primitives_, folder, options_.notice); !problem.empty()) {
    return fail(failure, name, problem);
  }
  return true;
}

std::string SavingFileSystem::freeTemporaryName(const std::string& target) {
  std::string name;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    name = primitives_.temporaryNameFor(target, attempt + counter_);
    if (primitives_.lookAtNotFollowing(name) == disk::Kind::kMissing) break;
  }
  ++counter_;
  return name;
}

bool SavingFileSystem::createTemporary(const SaveStep& step, std::string* reason) {
  const FileChange& file = *step.file;
  if (file.verb == FileChange::Verb::kAppend) {
    return createCopiedTemporary(step, file.name, reason);
  }
  if (!file.copied_from.empty()) return createCopiedTemporary(step, file.copied_from, reason);
  return primitives_.createNew(step.temporary, contentAsWritten(file), step.mode, reason);
}

bool SavingFileSystem::createCopiedTemporary(const SaveStep& step, const std::string& from,
                                             std::string* reason) {
  const FileChange& file = *step.file;
  OpenedFile source = primitives_.openForReading(from);
  if (source.status != OpenStatus::kOpen) {
    *reason = source.status == OpenStatus::kMissing ? errorText(ENOENT) : source.reason;
    return false;
  }
  std::unique_ptr<NewFileWriter> writer = primitives_.createForWriting(step.temporary, reason);
  if (writer == nullptr) return false;
  std::string block(64 * 1024, '\0');
  for (std::uint64_t left = file.kept_bytes; left > 0;) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (!source.file->read(block.data(), want, &got, reason)) return false;
    if (got == 0) {
      *reason = safeForScreen(from) + " was cut short while it was copied";
      return false;
    }
    if (!writer->write(std::string_view(block.data(), got), reason)) return false;
    left -= got;
  }
  return writer->write(file.content, reason) && writer->finish(step.mode, reason);
}

bool SavingFileSystem::replaceAlone(const SaveStep& step, SaveFailure* failure) {
  const std::unique_ptr<OutputFile> output = outputBeside(step, failure);
  if (output == nullptr) return false;
  const std::string content = contentAsWritten(*step.file);
  output->stream().write(content.data(), static_cast<std::streamsize>(content.size()));
  return output->commit(failure);
}

std::unique_ptr<OutputFile> SavingFileSystem::outputBeside(const SaveStep& step,
                                                           SaveFailure* failure) {
  removeAbandonedTemporaries(step.target);
  const std::string temporary = freeTemporaryName(step.target);
  std::string reason;
  std::unique_ptr<NewFileWriter> writer = primitives_.createForWriting(temporary, &reason);
  if (writer == nullptr) {
    fail(failure, step.file->name, reason);
    return nullptr;
  }
  return std::make_unique<StreamedOutput>(primitives_, step.file->name, step.target, temporary,
                                          std::move(writer), step.mode, -1);
}

void SavingFileSystem::removeAbandonedTemporaries(const std::string& target) {
  const std::string folder = disk::folderOf(target);
  const std::string base = disk::baseNameOf(target);
  for (const std::string& name : primitives_.namesIn(folder)) {
    unsigned long process = 0;
    if (!isTemporaryNameFor(name, base, &process) || primitives_.processRuns(process)) continue;
    const std::string path = inFolder(folder, name);
    if (primitives_.lookAtNotFollowing(path) == disk::Kind::kOwnFile) primitives_.removeFile(path);
  }
}

std::function<std::string(const SaveStep&)> SavingFileSystem::written() {
  return [this](const SaveStep& step) { return contentAsWritten(*step.file); };
}

bool SavingFileSystem::writeTemporaries(const std::string& journal, std::vector<SaveStep>& steps,
                                        bool needs_commit, SaveFailure* failure) {
  std::set<std::string> folders;
  bool appends = false;
  for (SaveStep& step : steps) {
    if (step.write_into || step.remove || step.reused) continue;
    appends = appends || step.append;
    std::string reason;
    if (step.append) continue;
    if (!createTemporary(step, &reason)) return fail(failure, step.file->name, reason);
    folders.insert(disk::folderOf(step.temporary));
  }
  if (appends) folders.insert(disk::folderOf(journal));
  // One file needs no commit: its rename is flushed after it.
  std::string reason;
  if (needs_commit && !syncFolders(primitives_, folders, &reason)) {
    return fail(failure, steps.front().file->name, reason);
  }
  for (const SaveStep& step : steps) {
    if (step.append && !primitives_.appendAt(step.target, step.file->kept_bytes,
                                             contentAsWritten(*step.file), &reason)) {
      return fail(failure, step.file->name, reason);
    }
  }
  return true;
}

bool SavingFileSystem::commit(const std::string& journal, const std::vector<SaveStep>& steps,
                              bool needs_commit, SaveFailure* failure) {
  if (!needs_commit) return true;
  std::string reason;
  const std::string next = inFolder(disk::folderOf(journal), kCommittingJournalName);
  if (!writeJournal(primitives_, next, journalText(journalFiles(steps, written()), true),
                    &reason) ||
      !primitives_.renameOver(next, journal, &reason)) {
    primitives_.removeFile(next);
    return fail(failure, steps.front().file->name, reason);
  }
  // From its rename on, the mark may be on the disk: where the flush that
  // would make sure of it fails, the save is decided and nothing more is
  // renamed now; the next start, which reads what the disk kept, finishes it.
  if (!primitives_.syncFolder(disk::folderOf(journal), &reason)) {
    fail(failure, steps.front().file->name, reason);
    failure->kind = SaveFailure::Kind::kDecided;
    return false;
  }
  return true;
}

bool SavingFileSystem::writeInto(const std::vector<SaveStep>& steps, SaveFailure* failure) {
  for (const SaveStep& step : steps) {
    if (!step.write_into) continue;
    std::string reason;
    const bool written =
        step.descriptor >= 0
            ? primitives_.writeToDescriptor(step.descriptor, step.file->content, &reason)
            : primitives_.writeInto(step.target, step.file->content, &reason);
    if (!written) return fail(failure, step.file->name, reason);
  }
  return true;
}

bool SavingFileSystem::renameAll(const std::vector<SaveStep>& steps, SaveFailure* failure) {
  std::set<std::string> folders;
  for (const SaveStep& step : steps) {
    if (step.write_into || step.reused || step.append) continue;
    std::string reason;
    if (step.remove) {
      primitives_.removeFile(step.target);
    } else if (!primitives_.renameOver(step.temporary, step.target, &reason)) {
      return fail(failure, step.file->name, reason);
    }
    folders.insert(disk::folderOf(step.target));
  }
  std::string reason;
  if (!syncFolders(primitives_, folders, &reason)) {
    fail(failure, steps.front().file->name, reason);
    failure->kind = SaveFailure::Kind::kDecided;  // renamed, but perhaps not on the disk
    return false;
  }
  return true;
}

std::unique_ptr<FileSystem> makeSavingFileSystem(FilePrimitives& primitives, DiskOptions options) {
  return std::make_unique<SavingFileSystem>(primitives, std::move(options));
}

std::unique_ptr<FileSystem> makeDiskFileSystem(DiskOptions options) {
  std::unique_ptr<FilePrimitives> disk = makeDiskPrimitives();
  FilePrimitives& primitives = *disk;
  return std::make_unique<SavingFileSystem>(primitives, std::move(options), std::move(disk));
}

}  // namespace census
