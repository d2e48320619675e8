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
#include "save/transaction.h"

namespace census {

// The primitives in memory, made before the saves over them are.
struct MemoryPrimitivesHolder {
  MemoryPrimitives memory_;
};

// The saves over primitives in memory; the saves that change files are
// counted.
class MemoryFileSystem final : private MemoryPrimitivesHolder, public SavingFileSystem {
 public:
  MemoryFileSystem();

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
  void remove(const std::string& name) { memory_.erase(name); }
  // The content at name, or nothing where no file is there.
  std::optional<std::string> get(const std::string& name) const { return memory_.file(name); }

  // Saves fail with "No space left on device" once the bytes written in
  // all would pass this many; unlimited where not set.
  void limitSpace(std::size_t bytes) { memory_.limitSpace(bytes); }

  // How saves end from now on, for what only a disk shows otherwise:
  // another census holding the folder's lock, or a save that fails past its
  // point of no return (a rename refused after the journal was committed).
  enum class SaveOutcome { kAsAsked, kBusy, kFailsWhenDecided };
  void setSaveOutcome(SaveOutcome outcome);

  // How many saves have changed files.
  std::size_t saves() const { return saves_; }

  MemoryPrimitives& primitives() { return memory_; }

  bool commitSave(SaveTransaction& save, SaveFailure* failure) override {
    const bool saved = SavingFileSystem::commitSave(save, failure);
    if (saved) ++saves_;
    return saved;
  }

 private:
  std::size_t saves_ = 0;
};

}  // namespace census
