/*
 * Keeps two maps from names to nodes and carries out every FilePrimitives call against them. One
 * map is the files as a running process sees them; the other is what a power cut would leave. Each
 * changing call first passes step, which counts down to a chosen stop and then fails everything
 * with one reason, so a test can cut a save short at any point. set and erase write both maps.
 * Created, renamed and removed names reach the flushed map only through syncFolder, while appendAt
 * and truncateTo also update a name that already has a flushed copy. Locks are kept in a set by
 * lock path, and the Lock that lockFolder hands out gives its entry back when destroyed.
 */
#include "fakes/memory_primitives.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "records/text_file.h"

namespace census {
namespace {

// Every operation after a stop fails with this one reason, whatever the operation is.
const std::string kStopped = "the machine stopped";

using Kind = MemoryPrimitives::Kind;

// Every kind that counts as a regular file, other users' and failing ones included; folders, fifos
// and links are the only kinds left out.
bool isFile(Kind kind) {
  return kind == Kind::kFile || kind == Kind::kForeignFile || kind == Kind::kUnreadableFile ||
         kind == Kind::kReadOnlyFile || kind == Kind::kHeldFile || kind == Kind::kFailingFile;
}

// A file whose first read goes as any other, and every read after it fails.
class FailsMidwayFile final : public InputFile {
 public:
  explicit FailsMidwayFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

  // The first call goes to the wrapped file whatever it returns; every later call fails with EIO
  // and a count of zero.
  bool read(char* buffer, std::size_t size, std::size_t* count, std::string* reason) override {
    if (read_once_) {
      *count = 0;
      *reason = errorText(EIO);
      return false;
    }
    read_once_ = true;
    return file_->read(buffer, size, count, reason);
  }

  // Seeking does not reset read_once_, so going back to the start and reading again still fails.
  bool seek(std::uint64_t offset, std::string* reason) override {
    return file_->seek(offset, reason);
  }

 private:
  std::unique_ptr<InputFile> file_;
  bool read_once_ = false;
};

}  // namespace

// The lock file stays where the holder is stopped: a killed process leaves
// it behind.
class MemoryPrimitives::Lock final : public HeldLock {
 public:
  Lock(MemoryPrimitives& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
  // While stopped, the lock file stays in now_ as a killed holder would leave it. The entry in
  // locks_ goes either way, so a restart finds the file but no holder.
  ~Lock() override {
    if (!owner_.stopped_) owner_.now_.erase(path_);
    owner_.locks_.erase(path_);
  }

 private:
  MemoryPrimitives& owner_;
  std::string path_;
};

// Putting the node in both maps lets it survive a power cut without a syncFolder. The fresh
// generation makes its stamp differ from any earlier one at this name.
void MemoryPrimitives::set(const std::string& name, std::string content, Kind kind) {
  now_[name] = Node{kind, std::move(content), 0644, ++generations_};
  flushed_[name] = now_[name];
}

void MemoryPrimitives::erase(const std::string& name) {
  now_.erase(name);
  flushed_.erase(name);
}

// Only locks_ changes and no lock file is made, so lockFolder answers kBusy while this is held.
void MemoryPrimitives::holdLockElsewhere(const std::string& lock_path, bool held) {
  if (held) {
    locks_.insert(lock_path);
  } else {
    locks_.erase(lock_path);
  }
}

// Reads the running view only; foreign, unreadable, held and failing files all give their content
// here, since only the kind decides.
std::optional<std::string> MemoryPrimitives::file(const std::string& name) const {
  const Node* node = find(name);
  if (node == nullptr || !isFile(node->kind)) return std::nullopt;
  return node->content;
}

std::vector<std::string> MemoryPrimitives::names() const {
  std::vector<std::string> names;
  for (const auto& [name, node] : now_) names.push_back(name);
  return names;
}

// A kill changes no file: it clears the stop, the countdown and every held lock, so lock files
// left by stopped holders remain in now_.
void MemoryPrimitives::restartAfterKill() {
  stopped_ = false;
  operations_left_ = -1;
  locks_.clear();
}

// A power cut also drops every change not flushed, by replacing the running view with the flushed
// one.
void MemoryPrimitives::restartAfterPowerCut() {
  restartAfterKill();
  now_ = flushed_;
}

const MemoryPrimitives::Node* MemoryPrimitives::find(const std::string& name) const {
  const auto found = now_.find(name);
  return found == now_.end() ? nullptr : &found->second;
}

// A countdown of n lets n operations through and stops on the next one: with stopAfter(2) the
// first call leaves 1, the second 0, and the third sets stopped_ and fails. At -1 it never reaches
// 0, and once stopped every call fails until a restart.
bool MemoryPrimitives::step(std::string* reason) {
  if (!stopped_ && operations_left_ == 0) stopped_ = true;
  if (stopped_) {
    *reason = kStopped;
    return false;
  }
  if (operations_left_ > 0) --operations_left_;
  return true;
}

// Unlimited while no limit is set. A request larger than what is left fails and takes nothing:
// with 10 bytes left, 6 leaves 4, then 5 fails and 4 remain.
bool MemoryPrimitives::takeSpace(std::size_t bytes, std::string* reason) {
  if (!space_left_) return true;
  if (bytes > *space_left_) {
    *reason = errorText(ENOSPC);
    return false;
  }
  *space_left_ -= bytes;
  return true;
}

// A missing name gives the result as default-constructed, and an unreadable file fails with EACCES
// before opening. Every other file kind opens on its content, a failing one wrapped so that only
// its first read works. Folders fail with EISDIR, fifos and links with their own reason.
OpenedFile MemoryPrimitives::openForReading(const std::string& name) {
  OpenedFile opened;
  const Node* node = find(name);
  if (node == nullptr) return opened;
  if (node->kind == Kind::kUnreadableFile) {
    opened.status = OpenStatus::kUnreadable;
    opened.reason = errorText(EACCES);
    return opened;
  }
  if (isFile(node->kind)) {
    opened = openedContent(node->content);
    if (node->kind == Kind::kFailingFile) {
      opened.file = std::make_unique<FailsMidwayFile>(std::move(opened.file));
    }
    return opened;
  }
  opened.status = OpenStatus::kUnreadable;
  opened.reason = node->kind == Kind::kFolder ? errorText(EISDIR) : "not a regular file";
  return opened;
}

// Missing names, non-files and other users' files have no stamp. The stamp carries generation and
// size, so two saves of the same size still differ.
std::optional<FileStamp> MemoryPrimitives::stampOf(const std::string& name) {
  const Node* node = find(name);
  if (node == nullptr || !isFile(node->kind) || node->kind == Kind::kForeignFile) {
    return std::nullopt;
  }
  return FileStamp{0, node->generation, node->content.size(), 0, 0};
}

// At most most bytes come back, and longer tells whether any were cut: content "abcdef" with most
// 4 gives "abcd" and longer true.
bool MemoryPrimitives::readSmallFile(const std::string& path, std::size_t most,
                                     std::string* content, bool* longer, std::string* reason) {
  const Node* node = find(path);
  if (node == nullptr || !isFile(node->kind) || node->kind == Kind::kUnreadableFile) {
    *reason = node == nullptr                       ? errorText(ENOENT)
              : node->kind == Kind::kUnreadableFile ? errorText(EACCES)
                                                    : "not a regular file";
    return false;
  }
  *content = node->content.substr(0, most);
  *longer = node->content.size() > most;
  return true;
}

// Every probe succeeds, and a missing name leaves info default-constructed. Foreign, unreadable
// and failing files report as writable own files; read-only and held ones report as own files with
// the reason they cannot be replaced. A link reports as other, like a fifo.
bool MemoryPrimitives::inspectFollowingLinks(const std::string& path, disk::PathInfo* info,
                                             std::string*, disk::Writability) {
  *info = disk::PathInfo{};
  const Node* node = find(path);
  if (node == nullptr) return true;
  switch (node->kind) {
    case Kind::kFile:
    case Kind::kForeignFile:
    case Kind::kUnreadableFile:
    case Kind::kFailingFile:
      info->kind = disk::Kind::kOwnFile;
      info->writable = true;
      info->mode = node->mode;
      return true;
    case Kind::kReadOnlyFile:
    case Kind::kHeldFile:
      info->kind = disk::Kind::kOwnFile;
      info->not_writable =
          node->kind == Kind::kHeldFile ? std::string(kOpenInAnotherProgram) : errorText(EACCES);
      info->mode = node->mode;
      return true;
    case Kind::kFolder:
      info->kind = disk::Kind::kOwnDirectory;
      return true;
    case Kind::kFifo:
    case Kind::kLink:
      info->kind = disk::Kind::kOther;
      return true;
  }
  return true;
}

// Unlike inspectFollowingLinks, this tells another user's file and a link apart from the rest.
disk::Kind MemoryPrimitives::lookAtNotFollowing(const std::string& path) {
  const Node* node = find(path);
  if (node == nullptr) return disk::Kind::kMissing;
  switch (node->kind) {
    case Kind::kFile:
    case Kind::kUnreadableFile:
    case Kind::kReadOnlyFile:
    case Kind::kHeldFile:
    case Kind::kFailingFile:
      return disk::Kind::kOwnFile;
    case Kind::kForeignFile:
      return disk::Kind::kForeignFile;
    case Kind::kFolder:
      return disk::Kind::kOwnDirectory;
    case Kind::kLink:
      return disk::Kind::kLink;
    case Kind::kFifo:
      return disk::Kind::kOther;
  }
  return disk::Kind::kOther;
}

// Works purely on the text, with no lookup: "a/./b/../c.dat" becomes "a/c.dat".
std::string MemoryPrimitives::canonicalPath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().generic_string();
}

// Only "." and names put in as folders take new files, so a folder must exist through set or
// makeFolder before a file is made inside it.
bool MemoryPrimitives::folderTakesNewFiles(const std::string& folder, std::string* reason) {
  const Node* node = find(folder);
  if (folder == "." || (node != nullptr && node->kind == Kind::kFolder)) return true;
  *reason = "no such folder";
  return false;
}

// The step is spent even where the call then fails. The node goes into now_ only, so a power cut
// before its folder is synced loses the name; mode 0 means 0644.
bool MemoryPrimitives::createNew(const std::string& path, std::string_view content, unsigned mode,
                                 std::string* reason) {
  if (!step(reason)) return false;
  if (find(path) != nullptr) {
    *reason = errorText(EEXIST);
    return false;
  }
  if (!folderTakesNewFiles(disk::folderOf(path), reason) || !takeSpace(content.size(), reason)) {
    return false;
  }
  now_[path] = Node{Kind::kFile, std::string(content), mode == 0 ? 0644 : mode, ++generations_};
  return true;
}

// Written into the machine's file as it goes: a stop leaves it part written.
class MemoryPrimitives::Writer final : public NewFileWriter {
 public:
  Writer(MemoryPrimitives& machine, std::string path) : machine_(machine), path_(std::move(path)) {}
  // Each write is its own step and takes its own space, so a stop or a full disk can leave the
  // file with only its first writes.
  bool write(std::string_view content, std::string* reason) override {
    if (!machine_.step(reason) || !machine_.takeSpace(content.size(), reason)) return false;
    machine_.now_[path_].content.append(content);
    return true;
  }
  bool finish(unsigned mode, std::string* reason) override {
    if (!machine_.step(reason)) return false;
    // Zero keeps the mode that createNew gave.
    if (mode != 0) machine_.now_[path_].mode = mode;
    return true;
  }

 private:
  MemoryPrimitives& machine_;
  std::string path_;
};

// Making the empty file is one step, and each write and the finish are further steps, so stopAfter
// can cut a save between any two of them.
std::unique_ptr<NewFileWriter> MemoryPrimitives::createForWriting(const std::string& path,
                                                                  std::string* reason) {
  if (!createNew(path, "", 0, reason)) return nullptr;
  return std::make_unique<Writer>(*this, path);
}

// No name here can be written into in place, and descriptorNamed gives no descriptor, so both
// writing paths always fail.
bool MemoryPrimitives::writeInto(const std::string&, std::string_view, std::string* reason) {
  *reason = "not a regular file";
  return false;
}

bool MemoryPrimitives::writeToDescriptor(int, std::string_view, std::string* reason) {
  *reason = errorText(EBADF);
  return false;
}

// The step is spent first. While refusal is on, every rename fails with EIO except one to a base
// name beginning ".census-save". The node moves with its generation, and flushed_ is untouched, so
// a power cut restores the old names until the folder is synced.
bool MemoryPrimitives::renameOver(const std::string& from, const std::string& to,
                                  std::string* reason) {
  if (!step(reason)) return false;
  const auto found = now_.find(from);
  if (found == now_.end()) {
    *reason = errorText(ENOENT);
    return false;
  }
  if (refuse_renames_ && !disk::baseNameOf(to).starts_with(".census-save")) {
    *reason = errorText(EIO);
    return false;
  }
  now_[to] = found->second;
  now_.erase(from);
  return true;
}

// Written in place and flushed at once: a power cut keeps it, where its
// name was flushed.
bool MemoryPrimitives::appendAt(const std::string& path, std::uint64_t length,
                                std::string_view content, std::string* reason) {
  // Only a plain kFile may be appended to, and only at or below its length: "abcdef" with length 4
  // and "XY" gives "abcdXY". A missing name, any other kind or a file shorter than length fails
  // with nothing changed.
  if (!step(reason)) return false;
  const auto found = now_.find(path);
  if (found == now_.end() || found->second.kind != Kind::kFile ||
      found->second.content.size() < length) {
    *reason = found == now_.end() ? errorText(ENOENT) : "it is shorter than it was";
    return false;
  }
  if (!takeSpace(content.size(), reason)) return false;
  found->second.content.resize(length);
  found->second.content.append(content);
  found->second.generation = ++generations_;
  // Only a name that already has a flushed entry gets its new content kept through a power cut; a
  // name not yet synced is still lost.
  if (const auto kept = flushed_.find(path); kept != flushed_.end()) kept->second = found->second;
  return true;
}

bool MemoryPrimitives::truncateTo(const std::string& path, std::uint64_t length,
                                  std::string* reason) {
  if (!step(reason)) return false;
  const auto found = now_.find(path);
  // A missing file, or one no longer than length, is left as it is and counts as success.
  if (found == now_.end() || found->second.content.size() <= length) return true;
  found->second.content.resize(length);
  found->second.generation = ++generations_;
  if (const auto kept = flushed_.find(path); kept != flushed_.end()) kept->second = found->second;
  return true;
}

// A stopped machine removes nothing and reports nothing.
void MemoryPrimitives::removeFile(const std::string& path) {
  std::string ignored;
  if (step(&ignored)) now_.erase(path);
}

bool MemoryPrimitives::makeFolder(const std::string& path, std::string* reason) {
  if (!step(reason)) return false;
  if (find(path) != nullptr) {
    *reason = errorText(EEXIST);
    return false;
  }
  now_[path] = Node{Kind::kFolder, "", 0755, ++generations_};
  return true;
}

// A folder still holding any name beneath it, at any depth, stays; so does every folder once the
// machine has stopped.
void MemoryPrimitives::removeEmptyFolder(const std::string& path) {
  std::string ignored;
  if (!step(&ignored)) return;
  for (const auto& [name, node] : now_) {
    if (name.starts_with(path + "/")) return;
  }
  now_.erase(path);
}

// Only another user's file has a nonempty owner.
std::string MemoryPrimitives::ownerOf(const std::string& path) {
  const Node* node = find(path);
  return node != nullptr && node->kind == Kind::kForeignFile ? "mallory" : "";
}

// The name itself serves as identity, so a renamed file gets a new one.
std::string MemoryPrimitives::fileIdentity(const std::string& path) {
  return find(path) == nullptr ? "" : path;
}

// Only direct children are listed, by base name; entries in subfolders are left out.
std::vector<std::string> MemoryPrimitives::namesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& [name, node] : now_) {
    if (disk::folderOf(name) == folder) found.push_back(disk::baseNameOf(name));
  }
  return found;
}

// Makes this folder's flushed view match the running one: names gone from now_ are dropped and the
// rest are copied with their content. Subfolders are not synced with it.
bool MemoryPrimitives::syncFolder(const std::string& path, std::string* reason) {
  if (!step(reason)) return false;
  const auto inFolder = [&](const std::string& name) { return disk::folderOf(name) == path; };
  std::erase_if(flushed_, [&](const auto& entry) { return inFolder(entry.first); });
  for (const auto& [name, node] : now_) {
    if (inFolder(name)) flushed_[name] = node;
  }
  return true;
}

// The wait is ignored, so a lock held here or elsewhere answers kBusy at once. A lock file left by
// a kill is a plain file and is taken over, since the restart cleared locks_; anything else at the
// path fails.
disk::LockResult MemoryPrimitives::lockFolder(const std::string& lock_path, const disk::LockWait&,
                                              std::unique_ptr<HeldLock>* held,
                                              std::string* reason) {
  if (!step(reason)) return disk::LockResult::kFailed;
  if (locks_.contains(lock_path)) {
    *reason = "another save in this folder did not end";
    return disk::LockResult::kBusy;
  }
  const Node* node = find(lock_path);
  if (node != nullptr && node->kind != Kind::kFile) {
    *reason = "the save lock " + lock_path + " is not a regular file";
    return disk::LockResult::kFailed;
  }
  // The lock file goes into now_ only, so a power cut removes it unless its folder is synced.
  now_[lock_path] = Node{Kind::kFile, "1\n", 0600, ++generations_};
  locks_.insert(lock_path);
  *held = std::make_unique<Lock>(*this, lock_path);
  return disk::LockResult::kHeld;
}

// For example, "sub/datas.dat" at attempt 2 gives "sub/.datas.dat.census-1-2.tmp", and where the
// folder is "." nothing is put in front. Each attempt gives a distinct name.
std::string MemoryPrimitives::temporaryNameFor(const std::string& path, unsigned attempt) {
  const std::string folder = disk::folderOf(path);
  const std::string name =
      "." + disk::baseNameOf(path) + ".census-1-" + std::to_string(attempt) + ".tmp";
  return folder == "." ? name : folder + "/" + name;
}

}  // namespace census
