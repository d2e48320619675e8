// The disk's primitives, counted: after a set number of changing
// operations every further one fails, as if the process had been killed
// there, so that a test can cut a real save short at each of its steps. It
// also counts the flushes a save makes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/primitives.h"

namespace census {

class CountingPrimitives final : public FilePrimitives {
  // A writer whose pieces are counted.
  class CountedWriter final : public NewFileWriter {
   public:
    CountedWriter(std::unique_ptr<NewFileWriter> writer, std::uint64_t& bytes)
        : writer_(std::move(writer)), bytes_(bytes) {}
    bool write(std::string_view content, std::string* reason) override {
      bytes_ += content.size();
      return writer_->write(content, reason);
    }
    bool finish(unsigned mode, std::string* reason) override {
      return writer_->finish(mode, reason);
    }

   private:
    std::unique_ptr<NewFileWriter> writer_;
    std::uint64_t& bytes_;
  };

 public:
  // Where stop_after is not negative, every changing operation after that
  // many fails with "stopped as if killed".
  explicit CountingPrimitives(int stop_after = -1)
      : disk_(makeDiskPrimitives()), left_(stop_after) {}

  bool stopped() const { return stopped_; }
  // From now on every flush of a folder fails, as a failing disk's does.
  void failFolderFlushes() { fail_folder_flushes_ = true; }
  // The flush with this number (1 for the first, files and folders alike)
  // fails with "Input/output error": a new file's is made and then said to
  // have failed, as an fsync that fails after the writes does.
  void failFlushNumber(int number) { failing_flush_ = number; }
  // Files flushed (each new file) and folders flushed.
  int fileFlushes() const { return file_flushes_; }
  int folderFlushes() const { return folder_flushes_; }
  // Bytes written into files: new ones, pieces and appends.
  std::uint64_t bytesWritten() const { return bytes_written_; }

  OpenedFile openForReading(const std::string& name) override {
    return disk_->openForReading(name);
  }
  std::optional<FileStamp> stampOf(const std::string& name) override {
    return disk_->stampOf(name);
  }
  bool readSmallFile(const std::string& path, std::size_t most, std::string* content, bool* longer,
                     std::string* reason) override {
    return disk_->readSmallFile(path, most, content, longer, reason);
  }
  bool inspectFollowingLinks(const std::string& path, disk::PathInfo* info, std::string* reason,
                             disk::Writability writability) override {
    return disk_->inspectFollowingLinks(path, info, reason, writability);
  }
  disk::Kind lookAtNotFollowing(const std::string& path) override {
    return disk_->lookAtNotFollowing(path);
  }
  std::string ownerOf(const std::string& path) override { return disk_->ownerOf(path); }
  std::string fileIdentity(const std::string& path) override { return disk_->fileIdentity(path); }
  std::vector<std::string> namesIn(const std::string& folder) override {
    return disk_->namesIn(folder);
  }
  bool processRuns(unsigned long process) override { return disk_->processRuns(process); }
  std::string resolveLinks(const std::string& path) override { return disk_->resolveLinks(path); }
  std::string untrustedLink(const std::string& path) override { return disk_->untrustedLink(path); }
  std::string canonicalPath(const std::string& path) override { return disk_->canonicalPath(path); }
  int descriptorNamed(const std::string& path) override { return disk_->descriptorNamed(path); }
  bool folderTakesNewFiles(const std::string& folder, std::string* reason) override {
    return disk_->folderTakesNewFiles(folder, reason);
  }
  std::string absolutePath(const std::string& path) override { return disk_->absolutePath(path); }

  bool createNew(const std::string& path, std::string_view content, unsigned mode,
                 std::string* reason) override {
    if (!step(reason)) return false;
    ++file_flushes_;
    bytes_written_ += content.size();
    return disk_->createNew(path, content, mode, reason) && flushes(reason);
  }
  std::unique_ptr<NewFileWriter> createForWriting(const std::string& path,
                                                  std::string* reason) override {
    if (!step(reason)) return nullptr;
    ++file_flushes_;
    if (!flushes(reason)) return nullptr;
    std::unique_ptr<NewFileWriter> writer = disk_->createForWriting(path, reason);
    if (writer == nullptr) return nullptr;
    return std::make_unique<CountedWriter>(std::move(writer), bytes_written_);
  }
  bool writeInto(const std::string& path, std::string_view content, std::string* reason) override {
    return step(reason) && disk_->writeInto(path, content, reason);
  }
  bool writeToDescriptor(int descriptor, std::string_view content, std::string* reason) override {
    return step(reason) && disk_->writeToDescriptor(descriptor, content, reason);
  }
  bool renameOver(const std::string& from, const std::string& to, std::string* reason) override {
    return step(reason) && disk_->renameOver(from, to, reason);
  }
  bool appendAt(const std::string& path, std::uint64_t length, std::string_view content,
                std::string* reason) override {
    if (!step(reason)) return false;
    ++file_flushes_;
    bytes_written_ += content.size();
    return disk_->appendAt(path, length, content, reason) && flushes(reason);
  }
  bool truncateTo(const std::string& path, std::uint64_t length, std::string* reason) override {
    if (!step(reason)) return false;
    ++file_flushes_;
    return disk_->truncateTo(path, length, reason) && flushes(reason);
  }
  void removeFile(const std::string& path) override {
    std::string ignored;
    if (step(&ignored)) disk_->removeFile(path);
  }
  bool makeFolder(const std::string& path, std::string* reason) override {
    return step(reason) && disk_->makeFolder(path, reason);
  }
  void removeEmptyFolder(const std::string& path) override {
    std::string ignored;
    if (step(&ignored)) disk_->removeEmptyFolder(path);
  }
  bool syncFolder(const std::string& path, std::string* reason) override {
    if (!step(reason)) return false;
    ++folder_flushes_;
    if (fail_folder_flushes_) {
      *reason = "Input/output error";
      return false;
    }
    return flushes(reason) && disk_->syncFolder(path, reason);
  }
  disk::LockResult lockFolder(const std::string& lock_path, const disk::LockWait& wait,
                              std::unique_ptr<HeldLock>* held, std::string* reason) override {
    return disk_->lockFolder(lock_path, wait, held, reason);
  }
  std::string temporaryNameFor(const std::string& path, unsigned attempt) override {
    return disk_->temporaryNameFor(path, attempt);
  }
  std::string withPlatformLineEnds(std::string_view text) override {
    return disk_->withPlatformLineEnds(text);
  }

 private:
  bool step(std::string* reason) {
    if (left_ == 0) stopped_ = true;
    if (stopped_) {
      *reason = "stopped as if killed";
      return false;
    }
    if (left_ > 0) --left_;
    return true;
  }

  // Whether this flush, counted already, goes through.
  bool flushes(std::string* reason) {
    if (file_flushes_ + folder_flushes_ != failing_flush_) return true;
    *reason = "Input/output error";
    return false;
  }

  std::unique_ptr<FilePrimitives> disk_;
  int left_;
  int failing_flush_ = 0;
  bool stopped_ = false;
  bool fail_folder_flushes_ = false;
  int file_flushes_ = 0;
  std::uint64_t bytes_written_ = 0;
  int folder_flushes_ = 0;
};

}  // namespace census
