#include "save/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/sha256.h"

namespace census {

std::string saveFailureText(const SaveFailure& failure) {
  return "cannot save " + failure.name + ": " + failure.reason +
         (failure.decided() ? "; the save is decided, and the next start of census finishes it"
                            : "");
}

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

std::unique_ptr<OutputFile> FileSystem::beginOutput(const std::string& name, SaveFailure* failure) {
  const FileChange output{.verb = FileChange::Verb::kOutput, .name = name};
  if (!checkChanges({&output, 1}, failure)) return nullptr;
  return std::make_unique<GatheredOutput>(*this, name);
}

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
  return (recorder_ == nullptr || recorder_->allows(*this, failure)) &&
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
    if (!recorder->allows(*this, failure) || !recorder->begin(*this, failure)) {
      recorder->end(false, *failure);
      return false;
    }
    // Recorded last, from every change the other steps added.
    whenLocked(firstName(), [recorder](SaveTransaction& save, SaveFailure* failed) {
      return recorder->record(save, failed);
    });
  }
  const bool saved = files_.commitSave(*this, failure);
  if (recorder != nullptr) recorder->end(saved, saved ? SaveFailure{} : *failure);
  return saved;
}

bool replaceFiles(FileSystem& files, std::span<const FileReplacement> replacements,
                  SaveFailure* failure) {
  SaveTransaction save(files);
  for (const FileReplacement& file : replacements) save.replace(file.name, file.content);
  return save.commit(failure);
}

std::string FileSystem::canonicalName(const std::string& name) {
  std::string normal = std::filesystem::path(name).lexically_normal().generic_string();
  return normal.empty() ? "." : normal;
}

bool readWholeFile(FileSystem& files, const std::string& name, std::string* content,
                   std::string* reason, std::size_t most) {
  OpenedFile opened = files.openForReading(name);
  if (opened.status != OpenStatus::kOpen) {
    *reason = opened.status == OpenStatus::kMissing ? errorText(ENOENT) : opened.reason;
    return false;
  }
  content->clear();
  constexpr std::size_t kBlock = 64 * 1024;
  while (content->size() < most) {
    const std::size_t size = content->size();
    const std::size_t block = std::min(kBlock, most - size);
    content->resize(size + block);
    std::size_t read = 0;
    const bool ok = opened.file->read(content->data() + size, block, &read, reason);
    content->resize(size + read);
    if (!ok) return false;
    if (read == 0) return true;
  }
  return true;
}

std::string contentVersion(std::string_view content) { return sha256Hex(content); }

bool fileVersion(FileSystem& files, const std::string& name, std::string* version,
                 std::string* reason) {
  OpenedFile opened = files.openForReading(name);
  if (opened.status == OpenStatus::kMissing) {
    *version = kAbsentVersion;
    return true;
  }
  if (opened.status != OpenStatus::kOpen) {
    *reason = opened.reason;
    return false;
  }
  std::string content;
  if (!readInputFile(*opened.file, &content, reason)) return false;
  *version = contentVersion(content);
  return true;
}

bool versionsStillHold(FileSystem& files, std::span<const FileChange> changes,
                       SaveFailure* failure) {
  for (const FileChange& change : changes) {
    if (change.if_version.empty()) continue;
    std::string version;
    std::string reason;
    if (!fileVersion(files, change.name, &version, &reason)) {
      *failure = {change.name, reason};
      return false;
    }
    if (version != change.if_version) {
      *failure = {change.name, "changed since it was read", SaveFailure::Kind::kChanged};
      return false;
    }
  }
  return true;
}

}  // namespace census
