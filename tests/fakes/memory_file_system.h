// The saves of census over primitives held in memory, for the tests and
// the fuzz targets: the same transaction, journal and recovery as on a
// disk, with files as names and contents. A name may instead stand for
// something that is not a readable regular file, so that every way a real
// file fails can be set up without a disk.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "fakes/memory_primitives.h"
#include "save/file_system.h"

namespace census {

// The primitives in memory and the save over them, made before the
// forwarding to that save is.
struct MemorySaveParts {
  MemorySaveParts();
  MemoryPrimitives primitives_;
  std::unique_ptr<FileSystem> save_;
};

// Every call passes to the save over the primitives in memory; the saves
// that change files are counted.
class MemoryFileSystem final : private MemorySaveParts, public ForwardingFileSystem {
 public:
  MemoryFileSystem() : ForwardingFileSystem(*save_) {}

  // What stands at a name besides a plain file.
  enum class Oddity {
    kNone,
    kDirectory,    // cannot be read nor replaced: "Is a directory"
    kUnreadable,   // cannot be read: "Permission denied"; may be replaced
    kReadOnly,     // can be read, cannot be replaced: "Permission denied"
    kFailsMidway,  // its first block reads, then a read error: "Input/output error"
    kHeld,         // can be read, cannot be replaced: held open by another program
  };

  // Puts a file (or, with an oddity, something else) at name.
  void set(const std::string& name, std::string content, Oddity oddity = Oddity::kNone);
  void remove(const std::string& name) { primitives_.erase(name); }
  // The content at name, or nothing where no file is there.
  std::optional<std::string> get(const std::string& name) const { return primitives_.file(name); }

  // Saves fail with "No space left on device" once the bytes written in
  // all would pass this many; unlimited where not set.
  void limitSpace(std::size_t bytes) { primitives_.limitSpace(bytes); }

  // How saves end from now on, for what only a disk shows otherwise:
  // another census holding the folder's lock, or a save that fails past its
  // point of no return (a rename refused after the journal was committed).
  enum class SaveOutcome { kAsAsked, kBusy, kFailsWhenDecided };
  void setSaveOutcome(SaveOutcome outcome);

  // How many saves have changed files.
  std::size_t saves() const { return saves_; }

  MemoryPrimitives& primitives() { return primitives_; }

  bool replaceFiles(std::span<const FileReplacement> files, SaveFailure* failure) override {
    return counted(files_.replaceFiles(files, failure));
  }
  bool replaceFilesAmended(std::span<const FileReplacement> files, const Amendment& amend,
                           SaveFailure* failure) override {
    return counted(files_.replaceFilesAmended(files, amend, failure));
  }

 private:
  bool counted(bool saved) {
    if (saved) ++saves_;
    return saved;
  }

  std::size_t saves_ = 0;
};

}  // namespace census
