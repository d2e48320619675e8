// The one way the program reaches its files. Every read of a data file and
// every save goes through a FileSystem: the real one on disk, or one held in
// memory for the tests and the fuzz target, which need no disk and no chdir.
//
// A save replaces whole files, all of them or none: the new contents are
// written to temporary files of their own beside their targets, flushed to
// disk, and renamed over the targets only once every one of them is whole.
// Saves in one folder take turns, so two census processes saving at the same
// moment both succeed and each file ends as one whole save. A save cut short
// (killed, a power cut) is finished or discarded by recoverSaves at the next
// start, and leaves nothing behind once it has ended.
//
// Every save of a folder, of its data files, of its history or of both, is
// one SaveTransaction: its caller names each change with a verb (replace,
// append, keep, remove) and commits; the save takes the folder's one lock
// and makes them all or none (transaction.cc). What
// a save leaves in a folder is its journal (journal.h). A start acts on a
// journal only where it is census's own: a regular file of the user running
// census (or of root), small, whose every name is one a save writes in that
// folder. Any other journal is never acted on: it is set aside as
// ".census-save.journal.rejected-TIME" and the start says so once
// (recovery.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/files.h"

namespace census {

// The line ends a new content is written with.
enum class LineEnds {
  kPlatform,  // "\n" is written as the platform's line end ("\r\n" on Windows)
  kExact,     // the bytes as they are
};

// A file's whole new content, as a save is asked to write it.
struct FileReplacement {
  std::string name;  // as the program or the operator names it: "datas.dat", "out/x.csv"
  std::string content;
};

// One change a save makes to one file, as a SaveTransaction's verbs make it.
struct FileChange {
  enum class Verb {
    kReplace,  // the whole content replaced; made where absent
    kAppend,   // the file's first `kept_bytes` bytes kept, and content after them
    kKeep,     // made where absent (a kept content); one there is left as it is
    kRemove,   // removed; one that is not there stays so
    kOutput,   // an output the operator named (OutputFile)
  };
  Verb verb = Verb::kReplace;
  std::string name = {};
  std::string content = {};
  LineEnds line_ends = LineEnds::kExact;
  // Replace and remove: where not empty, only while the file is still this
  // version (fileVersion); otherwise the save changes nothing and fails
  // with SaveFailure::Kind::kChanged.
  std::string if_version = {};
  // Keep: the file takes the permission bits of this one each time it is
  // saved (a copy is readable by no more users than its original).
  std::string mode_of = {};
  // Keep: where not empty, the content is this file's first kept_bytes
  // bytes, copied as they are, then content.
  std::string copied_from = {};
  std::uint64_t kept_bytes = 0;
};

// Which file a save could not replace, and why ("Permission denied").
struct SaveFailure {
  // What became of the save: each but kDecided left every file as it was.
  enum class Kind {
    kRefused,  // the file could not be replaced, or written
    kChanged,  // the file is no longer the version expected
    kBusy,     // another save in the folder held its lock all the while
    kDecided,  // past the save's point of no return: the next start finishes it
  };
  std::string name;
  std::string reason;
  Kind kind = Kind::kRefused;

  bool changed() const { return kind == Kind::kChanged; }
  bool busy() const { return kind == Kind::kBusy; }
  bool decided() const { return kind == Kind::kDecided; }
};

// "cannot save datas.dat: Permission denied", and for a save past its
// point of no return, that the next start finishes it.
std::string saveFailureText(const SaveFailure& failure);

// An output the operator named, written as it is made: into a temporary
// file beside it, which replaces it once whole (commit). A descriptor of
// this process ("/dev/stdout") is written into as the output is made; a
// FIFO or a device, at commit. Dropped without commit, it leaves the
// output as it was and no temporary file behind.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual std::ostream& stream() = 0;
  // Makes the output whole where it is named; false with *failure set
  // where it could not be written, the old output then left as it was.
  virtual bool commit(SaveFailure* failure) = 0;
};

class SaveRecorder;
class SaveTransaction;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file for reading. A missing file is kMissing; a directory, a
  // file without read permission, one that fails to open, and a FIFO or a
  // device not named by its device name ("/dev/stdin") are kUnreadable.
  virtual OpenedFile openForReading(const std::string& name) = 0;

  // The stamp of a regular file (a symbolic link counts as the file it
  // leads to); nullopt where there is none or it cannot be looked at.
  virtual std::optional<FileStamp> stampOf(const std::string& name) = 0;

  // Begins an output the operator named; null with *failure set where it
  // cannot be written (a directory stands there, no permission).
  virtual std::unique_ptr<OutputFile> beginOutput(const std::string& name,
                                                  SaveFailure* failure) = 0;

  // Checks, changing nothing, that every change could be made now: each
  // file is absent, or a regular file that may be written (a symbolic link
  // counts as the file it leads to). Returns false with *failure set for
  // the first that could not.
  virtual bool checkChanges(std::span<const FileChange> changes, SaveFailure* failure) = 0;

  // Makes every change of a save, all or none, with what its steps add
  // once the folder's lock is held (SaveTransaction::commit calls it). A
  // symbolic link is written through: the link stays and the file it leads
  // to is replaced. A replaced file keeps its permission bits. Returns false
  // with *failure set, every file left exactly as it was and no temporary
  // file left behind, where any change cannot be made: a directory in its
  // place, a read-only file, a full disk.
  // REQUIRES: no name is changed twice.
  virtual bool commitSave(SaveTransaction& save, SaveFailure* failure) = 0;

  // The bytes a save writes for a change: its content, with "\n" as the
  // platform's line end where it asks for that.
  virtual std::string contentAsWritten(const FileChange& change) const = 0;

  // Whether a folder stands at name; makes one there (in a folder that
  // exists), returning false with *reason set where it cannot.
  virtual bool folderExists(const std::string& name) = 0;
  virtual bool makeFolder(const std::string& name, std::string* reason) = 0;
  // Removes the folder at name where it is empty; leaves it otherwise.
  virtual void removeEmptyFolder(const std::string& name) = 0;

  // Why the history's folder here, or its log, is not census's to keep a
  // history in ("census-history is a symbolic link, ..."), or "" where the
  // folder is a real one of the user's own and the log a regular file of
  // theirs, or either is missing.
  virtual std::string historyProblem() { return ""; }

  // Finishes a save of the working directory that was cut short after it
  // was decided, or discards one cut short before, and removes what it left
  // behind. Reports nothing; a folder with nothing to finish is not touched.
  virtual void recoverSaves() = 0;

  // How long a save waits for another save in the same folder before it
  // gives up with SaveFailure::busy set; a server, which must keep
  // answering, waits not at all.
  virtual void setSavePatience(std::chrono::milliseconds) {}

  // The name by which a file is known once every link on its way is
  // followed, so that two names of one file have the same; for a file that
  // does not exist yet, its folder's followed and its own name appended.
  virtual std::string canonicalName(const std::string& name);

  // A text that is the same for two names of one file, whatever links or
  // mounts lead to it; for a file that does not exist yet, its
  // canonicalName.
  virtual std::string fileIdentity(const std::string& name) { return canonicalName(name); }

  // The descriptor of this process that an output name stands for
  // ("/dev/stdout" is 1), which a save writes at its current position; -1
  // where it stands for none.
  virtual int descriptorNamed(const std::string&) { return -1; }

  // What records the saves through this file system where it has nothing
  // else to: null for none. The recorder must outlive its use.
  SaveRecorder* recorder() const { return recorder_; }
  void recordSavesWith(SaveRecorder* recorder) { recorder_ = recorder; }

 private:
  SaveRecorder* recorder_ = nullptr;
};

// What a save adds to itself besides what its caller asked for: the
// history's entry, made from the files as they stand under the save's lock.
class SaveRecorder {
 public:
  virtual ~SaveRecorder() = default;
  // Whether the save may be made, changing nothing; a save that only
  // checks (a dry run) asks this alone.
  virtual bool allowsSave(const SaveTransaction& save, SaveFailure* failure) = 0;
  // Before the lock is taken: makes ready what the record needs (the
  // history's folder), or refuses the save.
  virtual bool prepareSave(const SaveTransaction& save, SaveFailure* failure) = 0;
  // Under the lock, after the caller's own steps: adds the record's
  // changes to the save. A failure changes nothing.
  virtual bool addRecord(SaveTransaction& save, SaveFailure* failure) = 0;
  // After the save, whether it was made or not.
  virtual void saveEnded(bool saved, const SaveFailure& failure) = 0;
};

// One save of a folder's files, all of them or none: the changes are
// named with its verbs, and made by commit (transaction.cc). Where the
// folder's files are read to make a change (the history's next entry, the
// old value of a file), a step does so once the folder's lock is held, as
// whenLocked adds one: what it reads cannot change before the save has
// ended. A version a change is made from is checked under the lock too.
//
//   SaveTransaction save(files);
//   save.replace("datas.dat", content, version_read);
//   if (!save.commit(&failure)) ...
class SaveTransaction {
 public:
  // A save through files, recorded by files' recorder where it has one.
  explicit SaveTransaction(FileSystem& files);

  // The file's whole content, written with the platform's line ends; where
  // if_version is given, only while the file is still that version.
  void replace(std::string name, std::string content, std::string if_version = {});
  // The same, written byte for byte.
  void replaceBytes(std::string name, std::string bytes, std::string if_version = {});
  // The file's first `after` bytes kept as they are and text written after
  // them (the history's log grows in place, never held in memory); with
  // after 0, the file is text. The save fails where the file no longer has
  // that many bytes.
  void append(std::string name, std::uint64_t after, std::string text);
  // A content kept once by its name: written where absent, left as it is
  // where it stands already, and given mode_of's permission bits either way.
  void keep(std::string name, std::string content, std::string mode_of);
  // The same for a content that is the first `bytes` bytes of the file
  // `from`, copied a block at a time as the save writes it.
  void keepCopy(std::string name, std::string from, std::uint64_t bytes, std::string mode_of);
  // The file removed; one that is not there stays so.
  void remove(std::string name, std::string if_version = {});

  // A step run once the save's lock is held, before anything is written,
  // which may read the folder and add changes; its failure changes
  // nothing. `name` is the file named where the save fails before any
  // change is known.
  using LockedStep = std::function<bool(SaveTransaction& save, SaveFailure* failure)>;
  void whenLocked(std::string name, LockedStep step);

  // Records this save with recorder instead of the file system's own; null
  // for no record.
  void recordWith(SaveRecorder* recorder) { recorder_ = recorder; }

  // Whether every change named so far could be made now, changing nothing.
  bool check(SaveFailure* failure) const;
  // Makes every change, all or none. Returns false with *failure set, the
  // files left as they were (but where failure->decided()), where not.
  bool commit(SaveFailure* failure);

  FileSystem& files() const { return files_; }
  std::span<const FileChange> changes() const { return changes_; }
  bool hasLockedSteps() const { return !steps_.empty(); }
  // The file a failure names before any change is known.
  std::string firstName() const;
  // Runs the steps whenLocked added, in order. REQUIRES: the save's lock.
  bool runLockedSteps(SaveFailure* failure);

 private:
  friend class GatheredOutput;
  // An output the operator named, written whole.
  void output(std::string name, std::string bytes);

  FileSystem& files_;
  SaveRecorder* recorder_;
  std::vector<FileChange> changes_;
  std::vector<std::pair<std::string, LockedStep>> steps_;
};

// Has every save through files recorded by recorder while it lives, and
// then as before.
class RecordingSaves {
 public:
  RecordingSaves(FileSystem& files, SaveRecorder& recorder)
      : files_(files), before_(files.recorder()) {
    files.recordSavesWith(&recorder);
  }
  ~RecordingSaves() { files_.recordSavesWith(before_); }
  RecordingSaves(const RecordingSaves&) = delete;
  RecordingSaves& operator=(const RecordingSaves&) = delete;

 private:
  FileSystem& files_;
  SaveRecorder* before_;
};

// One save replacing each file with its content (platform line ends).
bool replaceFiles(FileSystem& files, std::span<const FileReplacement> replacements,
                  SaveFailure* failure);

struct DiskOptions {
  // Where census says what the files made it do on its own: a journal set
  // aside, a wait for another save.
  std::function<void(const std::string& line)> notice;
  // How long a save waits for another save in its folder.
  std::chrono::milliseconds patience{std::chrono::seconds(30)};
};

// The file system of the machine, relative to the working directory.
std::unique_ptr<FileSystem> makeDiskFileSystem(DiskOptions options = {});

// Reads a whole file, byte for byte, into *content, or of a longer one its
// first `most` bytes. Returns false with *reason set ("No such file or
// directory", "Is a directory") where it cannot be read.
bool readWholeFile(FileSystem& files, const std::string& name, std::string* content,
                   std::string* reason, std::size_t most = static_cast<std::size_t>(-1));

// The version of a file: "absent" where there is none, else the SHA-256
// of its content. Returns false with *reason set where the file exists but
// cannot be read.
inline constexpr std::string_view kAbsentVersion = "absent";
bool fileVersion(FileSystem& files, const std::string& name, std::string* version,
                 std::string* reason);
std::string contentVersion(std::string_view content);

// Whether every change with an if_version is still that version; where
// one is not, or cannot be read, *failure says which and why.
bool versionsStillHold(FileSystem& files, std::span<const FileChange> changes,
                       SaveFailure* failure);

}  // namespace census
