/*
 * Helpers over FileSystem: the text of a save failure, a lexical name normalisation, bounded
 * whole-file reading, and file versions as SHA-256 hex, which versionsStillHold compares with each
 * change's if_version.
 */
#include "save/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/sha256.h"

namespace census {

std::string saveFailureText(const SaveFailure& failure) {
  return "cannot save " + failure.name + ": " + failure.reason +
         (failure.decided() ? "; the save is decided, and the next start of census finishes it"
                            : "");
}

// Purely lexical: no link is followed, so "a/../b" gives "b", and "" comes out as ".".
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
  // With most 100000, the first block is 65536 bytes, the second 34464, and the loop then stops
  // even where the file is longer.
  while (content->size() < most) {
    const std::size_t size = content->size();
    const std::size_t block = std::min(kBlock, most - size);
    content->resize(size + block);
    std::size_t read = 0;
    const bool ok = opened.file->read(content->data() + size, block, &read, reason);
    // Shrinking to what was read leaves *content holding only real bytes, even after a failed
    // read.
    content->resize(size + read);
    if (!ok) return false;
    // A read of zero bytes is taken as the file's end.
    if (read == 0) return true;
  }
  return true;
}

std::string contentVersion(std::string_view content) { return sha256Hex(content); }

bool fileVersion(FileSystem& files, const std::string& name, std::string* version,
                 std::string* reason) {
  OpenedFile opened = files.openForReading(name);
  // A missing file is a version of its own, not a failure, so a change can require that its file
  // still be absent.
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
    // A change without if_version is not checked; the first change that fails ends the loop, and
    // later files are not read.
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
