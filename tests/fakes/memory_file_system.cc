/*
 * MemoryFileSystem is a SavingFileSystem over the in-memory primitives memory_. set stores an
 * entry with the primitive kind chosen by its Oddity, and setSaveOutcome sets the lock and rename
 * behaviour a save will meet.
 */
#include "fakes/memory_file_system.h"

#include "save/transaction.h"

namespace census {

MemoryFileSystem::MemoryFileSystem()
    : SavingFileSystem(memory_, DiskOptions{.notice = {}, .patience = {}}) {}

void MemoryFileSystem::set(const std::string& name, std::string content, Oddity oddity) {
  using Kind = MemoryPrimitives::Kind;
  // Indexed by Oddity's integer value, so this order must match Oddity's enumerators.
  static constexpr Kind kKinds[] = {Kind::kFile,         Kind::kFolder,      Kind::kUnreadableFile,
                                    Kind::kReadOnlyFile, Kind::kFailingFile, Kind::kHeldFile};
  memory_.set(name, std::move(content), kKinds[static_cast<int>(oddity)]);
}

void MemoryFileSystem::setSaveOutcome(SaveOutcome outcome) {
  memory_.holdLockElsewhere(std::string(".census-save.lock"), outcome == SaveOutcome::kBusy);
  memory_.refuseRenamesAfterCommit(outcome == SaveOutcome::kFailsWhenDecided);
}

}  // namespace census
