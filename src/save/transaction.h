// The saves over a set of primitives: the disk's (makeDiskFileSystem), or
// the tests' own, which can stop the machine after any step.
#pragma once

#include <memory>

#include "os/primitives.h"
#include "save/file_system.h"

namespace census {

enum class SaveState;
struct SaveStep;

// The FileSystem over a set of primitives: reads through them, and saves
// as transactions with a journal, recovered from at the next start. The
// primitives must outlive it.
class SavingFileSystem : public FileSystem {
 public:
  SavingFileSystem(FilePrimitives& primitives, DiskOptions options,
                   std::unique_ptr<FilePrimitives> owned = nullptr);

  OpenedFile openForReading(const std::string& name) override;

  std::optional<FileStamp> stampOf(const std::string& name) override;

  std::string contentAsWritten(const FileChange& file) const override;

  bool folderExists(const std::string& name) override;

  // The folder and its log, as a save of the log would find them.
  std::string historyProblem() override;

  // A folder made is flushed into its own folder at once: the saves in it
  // must not outlive it in a power cut.
  bool makeFolder(const std::string& name, std::string* reason) override;

  void removeEmptyFolder(const std::string& name) override;

  std::string canonicalName(const std::string& name) override;

  std::string fileIdentity(const std::string& name) override;

  int descriptorNamed(const std::string& name) override;

  void setSavePatience(std::chrono::milliseconds patience) override;

  bool checkChanges(std::span<const FileChange> changes, SaveFailure* failure) override;

  // A FIFO or a device is written into whole at commit, as it always was;
  // anything else as the output is made.
  std::unique_ptr<OutputFile> beginOutput(const std::string& name, SaveFailure* failure) override;

  bool commitSave(SaveTransaction& save, SaveFailure* failure) override;

  // The journal removed; the lock is let go as the save returns.
  void endSave(const std::string& journal, SaveState* state);

  // A start settles what a save cut short left, where no other save holds
  // the folder: one that does settles it itself, so a start never waits.
  void recoverSaves() override;

 private:
  void say(const std::string& line);

  // Takes the folder's lock, waiting as long as patience allows and saying
  // so once, and settles what an earlier save left there.
  bool lockFolder(const std::string& folder, const std::string& name,
                  std::chrono::milliseconds patience, std::unique_ptr<HeldLock>* lock,
                  SaveFailure* failure);

  std::string freeTemporaryName(const std::string& target);

  // The bytes a save writes for a file.
  bool createTemporary(const SaveStep& step, std::string* reason);

  // A temporary file that begins with a part of another file, copied a
  // block at a time, and ends with the file's content.
  bool createCopiedTemporary(const SaveStep& step, const std::string& from, std::string* reason);

  // An output alone in its save: written beside its target and renamed
  // over it, with no journal and no lock. What a kill left of an earlier
  // output to the same name goes first.
  bool replaceAlone(const SaveStep& step, SaveFailure* failure);

  // An output into a new temporary file beside its target, which replaces
  // the target at commit; null with *failure set where it cannot be made.
  std::unique_ptr<OutputFile> outputBeside(const SaveStep& step, SaveFailure* failure);

  // Removes the temporary files of target that census processes no longer
  // running left, where they are the user's own.
  void removeAbandonedTemporaries(const std::string& target);

  // The bytes of each step, as a save writes them.
  std::function<std::string(const SaveStep&)> written();

  // Each temporary file made whole, then the log's entry appended in place.
  // The append waits until the journal, which holds the log's length
  // before, is on the disk by its name: a start after a power cut finds it
  // and cuts the log back.
  bool writeTemporaries(const std::string& journal, std::vector<SaveStep>& steps, bool needs_commit,
                        SaveFailure* failure);

  // Where several files are replaced, or the log appended to, the save is
  // decided once the journal says so: from then on a start after a crash
  // finishes it.
  bool commit(const std::string& journal, const std::vector<SaveStep>& steps, bool needs_commit,
              SaveFailure* failure);

  bool writeInto(const std::vector<SaveStep>& steps, SaveFailure* failure);

  bool renameAll(const std::vector<SaveStep>& steps, SaveFailure* failure);

  std::unique_ptr<FilePrimitives> owned_;
  FilePrimitives& primitives_;  // the primitives every step is made of
  DiskOptions options_;
  unsigned counter_ = 0;
};

// The FileSystem over these primitives: reads through them, and saves as
// transactions with a journal, recovered from at the next start. The
// primitives must outlive it.
std::unique_ptr<FileSystem> makeSavingFileSystem(FilePrimitives& primitives,
                                                 DiskOptions options = {});

}  // namespace census
