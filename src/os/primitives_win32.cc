// The primitives on Windows, through the wide-character API. A new file is
// flushed with FlushFileBuffers and replaces its target with MoveFileExW;
// the folder lock is LockFileEx on a lock file that is deleted when its
// last handle closes.
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "os/files.h"
#include "os/platform.h"
#include "os/primitives.h"
#include "os/wide_text_win32.h"

namespace census {

namespace disk {
namespace {

// Returns the position of the last '/' or '\\', since Windows accepts both as separators, or npos
// when the path has neither.
std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

// Example: "C:\\logs\\nul.txt" keeps "nul.txt" after the last '/', '\\' or ':', cuts it at the
// first dot to "nul" and uppercases it to "NUL", which matches. A path starting "\\\\.\\" or
// "//./" is a device path whatever follows.
bool isDeviceName(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  std::string base(path.substr(
      path.find_last_of("/\\:") == std::string_view::npos ? 0 : path.find_last_of("/\\:") + 1));
  // Cutting at the first dot makes "CON.log" and "con.tar.gz" count as CON too.
  base = base.substr(0, base.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::string_view kDevices[] = {"CON", "NUL", "PRN", "AUX", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (base == device) return true;
  }
  // Only COM1 to COM9 and LPT1 to LPT9 match: "COM0" fails the digit test and "COM10" fails the
  // length test.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

// Examples: "a\\b.txt" gives "a", "\\x" gives "\\" (the root is kept rather than an empty string),
// "C:\\x" gives "C:", and "x" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// With no separator the whole path is the name, so "x" gives "x" and "a\\" gives "".
std::string baseNameOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace disk

namespace {

using disk::Kind;

// Lets other handles read, write, delete or rename the file while this handle is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const std::string& name) { return wideFromUtf8(name); }

// Reads GetLastError, so it has to run before any other call that could overwrite the thread's
// last error.
std::string lastErrorText() { return systemErrorText(static_cast<int>(GetLastError())); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A missing file and a missing parent folder both count as absent.
bool notFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Loops because WriteFile may write fewer bytes than asked. A write of zero bytes is turned into
// ERROR_DISK_FULL so that the loop ends and lastErrorText has a reason to report.
bool writeAll(HANDLE handle, std::string_view content) {
  while (!content.empty()) {
    DWORD written = 0;
    // Caps each call at 2^30 bytes so the size always fits the DWORD that WriteFile takes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    if (WriteFile(handle, content.data(), chunk, &written, nullptr) == 0) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    content.remove_prefix(written);
  }
  return true;
}

// Closes a handle once it goes out of scope, unless released.
class Handle {
 public:
  // Takes ownership of the handle. INVALID_HANDLE_VALUE is the only value treated as holding
  // nothing.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle back and leaves this object holding nothing, so its destructor will not close
  // the handle.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// A regular file opened to be written in place, never through a link
// (a reparse point); INVALID_HANDLE_VALUE with *reason set where it cannot.
HANDLE openRegularToWrite(const std::string& path, std::string* reason) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute test
  // below sees the reparse bit. Sharing only reads keeps others from writing or deleting while the
  // handle is open.
  const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = lastErrorText();
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    *reason = "not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Moves the file's end to length bytes and its position there.
bool cutTo(HANDLE handle, std::uint64_t length) {
  // SetEndOfFile cuts or extends the file at the current position. Example: length 10 on a 25-byte
  // file leaves 10 bytes with the position at 10, so the next write appends there.
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// What stands at path opened only to be looked at, following links.
HANDLE openToLookAt(const std::string& path) {
  // Access 0 asks only for metadata. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
  return CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Kind kindNotFollowing(const std::string& path) {
  // GetFileAttributesW reports the attributes of the name itself, so a link is seen as a link
  // rather than as its target.
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Any failure other than absence, such as access denied, yields kOther rather than kMissing.
    return notFound(GetLastError()) ? Kind::kMissing : Kind::kOther;
  }
  // The reparse test comes before the folder test, so a folder junction is reported as kLink.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Kind::kLink;
  // The folder's owner decides who may write in it; Windows has no root.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::kOwnDirectory;
  return Kind::kOwnFile;
}

class WindowsInputFile final : public InputFile {
 public:
  explicit WindowsInputFile(HANDLE handle) : handle_(handle) {}

  // Each call makes a single ReadFile of at most 2^30 bytes. A count of 0 with true means the end
  // has been reached.
  bool read(char* buffer, std::size_t size, std::size_t* count, std::string* reason) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle_.get(), buffer, chunk, &got, nullptr) == 0) {
      // A console or a pipe whose other end is gone has come to its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        *count = 0;
        return true;
      }
      *count = 0;
      *reason = lastErrorText();
      return false;
    }
    *count = got;
    return true;
  }

  // Sets an absolute position measured from the start of the file.
  bool seek(std::uint64_t offset, std::string* reason) override {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN) != 0) return true;
    *reason = lastErrorText();
    return false;
  }

 private:
  Handle handle_;
};

// Owns the handle from createForWriting, which was opened with no sharing, so no one else can open
// the file until finish or destruction closes it.
class WindowsFileWriter final : public NewFileWriter {
 public:
  explicit WindowsFileWriter(HANDLE handle) : handle_(handle) {}

  bool write(std::string_view content, std::string* reason) override {
    if (writeAll(handle_.get(), content)) return true;
    *reason = lastErrorText();
    return false;
  }

  bool finish(unsigned, std::string* reason) override {
    // Moving the handle into a local closes it on return, whether or not the flush succeeds, so
    // after finish the writer holds nothing.
    const Handle handle(handle_.release());
    if (FlushFileBuffers(handle.get()) != 0) return true;
    *reason = lastErrorText();
    return false;
  }

 private:
  Handle handle_;
};

// Held while its handle is open; the file goes with the last handle.
class WindowsLock final : public HeldLock {
 public:
  // Destroying the lock closes its handle, which releases the locked byte.
  explicit WindowsLock(HANDLE handle) : handle_(handle) {}

 private:
  Handle handle_;
};

// The process number the holder of a lock file wrote into it, or "".
std::string holderOf(HANDLE handle) {
  // The OVERLAPPED at offset zero reads from the start whatever the handle's position. Only the
  // leading digits are kept, so "1234\n" gives "1234" and text that starts with no digit gives "".
  char text[24] = {};
  DWORD got = 0;
  OVERLAPPED from_start{};
  if (ReadFile(handle, text, sizeof text - 1, &got, &from_start) == 0) return "";
  std::string holder;
  for (DWORD i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) holder.push_back(text[i]);
  return holder;
}

// The byte locked stands far beyond the process number, which others read.
constexpr DWORD kLockedByte = 0x7fffffff;

// FILE_TYPE_DISK rules out pipes and consoles; the attribute test rules out folders and links.
bool isPlainFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

class WindowsPrimitives final : public FilePrimitives {
 public:
  // A missing name returns opened with its members left at their defaults.
  OpenedFile openForReading(const std::string& name) override {
    OpenedFile opened;
    // Device names skip the attribute checks and go straight to CreateFileW.
    const bool device = disk::isDeviceName(name);
    if (!device) {
      const DWORD attributes = GetFileAttributesW(wide(name).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES && notFound(GetLastError())) return opened;
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.status = OpenStatus::kUnreadable;
        opened.reason = errorText(EISDIR);
        return opened;
      }
    }
    // The second not-found test covers a file that disappears between the attribute check and the
    // open.
    Handle handle(CreateFileW(wide(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      if (notFound(GetLastError())) return opened;
      opened.status = OpenStatus::kUnreadable;
      opened.reason = lastErrorText();
      return opened;
    }
    opened.status = OpenStatus::kOpen;
    // The handle's ownership moves into the WindowsInputFile.
    opened.file = std::make_unique<WindowsInputFile>(handle.release());
    return opened;
  }

  // Follows links through openToLookAt, and gives nothing for a folder or when the file cannot be
  // opened or queried.
  std::optional<FileStamp> stampOf(const std::string& name) override {
    const Handle handle(openToLookAt(name));
    if (!handle.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle.get(), &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between then and 1970.
    const std::int64_t written =
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime);
    // The time field is the last write time in nanoseconds since 1970: a FILETIME of exactly
    // 116444736000000000 gives 0.
    return FileStamp{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                     (written - 116444736000000000) * 100, 0};
  }

  // Reads up to most + 1 bytes, where the extra byte reveals a longer file. Example with most = 4:
  // a 6-byte file fills 5 bytes, so *longer is true and 4 bytes are kept; a 4-byte file fills 4,
  // the next read returns 0, and *longer is false.
  bool readSmallFile(const std::string& path, std::size_t most, std::string* content, bool* longer,
                     std::string* reason) override {
    // Opens a link itself rather than its target, so isPlainFile rejects links as well as devices
    // and folders.
    const Handle handle(CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
      *reason = lastErrorText();
      return false;
    }
    if (!isPlainFile(handle.get())) {
      *reason = "not a regular file";
      return false;
    }
    content->assign(most + 1, '\0');
    std::size_t filled = 0;
    while (filled < content->size()) {
      DWORD got = 0;
      const DWORD chunk =
          static_cast<DWORD>(std::min<std::size_t>(content->size() - filled, 1u << 20));
      if (ReadFile(handle.get(), content->data() + filled, chunk, &got, nullptr) == 0) {
        *reason = lastErrorText();
        return false;
      }
      if (got == 0) break;
      filled += got;
    }
    *longer = filled > most;
    content->resize(std::min(filled, most));
    return true;
  }

  // A missing path returns true with a default PathInfo. A folder sets only kind and leaves the
  // caller's other fields untouched.
  bool inspectFollowingLinks(const std::string& path, disk::PathInfo* info, std::string* reason,
                             disk::Writability writability) override {
    // A reserved device name (NUL, CON, COM1) is a device in every folder.
    if (disk::isDeviceName(path)) {
      *info = disk::PathInfo{};
      info->kind = Kind::kOther;
      return true;
    }
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (notFound(GetLastError())) {
        *info = disk::PathInfo{};
        return true;
      }
      *reason = lastErrorText();
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info->kind = Kind::kOwnDirectory;
      return true;
    }
    info->kind = Kind::kOwnFile;
    // writable and not_writable are set only for files.
    info->writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    if (!info->writable) {
      info->not_writable =
          "it is marked Read-only (clear Read-only in the file's Properties, then try again)";
    } else if (writability == disk::Writability::kTell) {
      // Replacing the file needs it to be writable and removable: a program
      // that holds it open without sharing (as a spreadsheet holds its
      // workbook) prevents both, which is told here, before anything changes.
      const Handle handle(CreateFileW(wide(path).c_str(), GENERIC_WRITE | DELETE, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!handle.valid()) {
        info->writable = false;
        info->not_writable = lastErrorText();
      }
    }
    return true;
  }

  Kind lookAtNotFollowing(const std::string& path) override { return kindNotFollowing(path); }

  // Always empty on this platform.
  std::string ownerOf(const std::string&) override { return ""; }

  // Example: volume serial 7 with index high 1 and low 2 gives "7:4294967298". Links are followed,
  // and any failure gives "".
  std::string fileIdentity(const std::string& path) override {
    const Handle handle(openToLookAt(path));
    if (!handle.valid()) return "";
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle.get(), &info) == 0) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
  }

  // directory_iterator skips "." and "..". An error stops the loop at once and returns the names
  // gathered so far, so a folder that cannot be opened gives an empty list.
  std::vector<std::string> namesIn(const std::string& folder) override {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(wide(folder), error), end;
         !error && entry != end; entry.increment(error)) {
      names.push_back(utf8FromWide(entry->path().filename().wstring()));
    }
    return names;
  }

  bool processRuns(unsigned long process) override {
    const HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    // Access denied means the process exists but refuses the query, so it counts as running. Any
    // other failure counts as not running.
    if (handle == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(handle, &code) != 0 && code == STILL_ACTIVE;
    CloseHandle(handle);
    return running;
  }

  // Links are returned unchanged here.
  std::string resolveLinks(const std::string& path) override { return path; }
  // Always empty on this platform.
  std::string untrustedLink(const std::string&) override { return ""; }

  // Falls back to absolutePath when weakly_canonical yields nothing. Lowering ASCII letters makes
  // "C:\\Data\\A.txt" and "c:\\data\\a.TXT" come out equal.
  std::string canonicalPath(const std::string& path) override {
    std::error_code ignored;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(wide(absolutePath(path)), ignored);
    std::string name = canonical.empty() ? absolutePath(path) : utf8FromWide(canonical.wstring());
    // Names differ on NTFS only in more than their case.
    return asciiLowered(name);
  }

  // No name maps to a descriptor here, so -1 is always returned.
  int descriptorNamed(const std::string&) override { return -1; }

  // Only checks that a folder stands at that name. A file or any failure yields "no such folder".
  bool folderTakesNewFiles(const std::string& folder, std::string* reason) override {
    const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
    *reason = "no such folder";
    return false;
  }

  std::string absolutePath(const std::string& path) override {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(wide(path), ignored);
    // If the path cannot be made absolute, it is returned as given.
    return absolute.empty() ? path : utf8FromWide(absolute.wstring());
  }

  std::unique_ptr<NewFileWriter> createForWriting(const std::string& path,
                                                  std::string* reason) override {
    // CREATE_NEW fails when the name already exists, so an existing file is never overwritten. A
    // share mode of 0 keeps others out until the writer closes the handle.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *reason = lastErrorText();
      return nullptr;
    }
    return std::make_unique<WindowsFileWriter>(handle);
  }

  bool writeInto(const std::string& path, std::string_view content, std::string* reason) override {
    // OPEN_EXISTING does not truncate, so bytes past the end of the new content stay as they were.
    // A failed open reports its own error through lastErrorText.
    const Handle handle(CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    if (!handle.valid() || !writeAll(handle.get(), content)) {
      *reason = lastErrorText();
      return false;
    }
    return true;
  }

  bool writeToDescriptor(int, std::string_view, std::string* reason) override {
    *reason = errorText(EBADF);
    return false;
  }

  bool renameOver(const std::string& from, const std::string& to, std::string* reason) override {
    // MOVEFILE_REPLACE_EXISTING lets the move take the place of an existing target.
    // MOVEFILE_WRITE_THROUGH returns only after the move has been flushed to disk.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    *reason = lastErrorText();
    return false;
  }

  // length is the size the file is expected to have. Example: length 100 on a 130-byte file cuts
  // it to 100 and writes content at offset 100, while a 90-byte file fails.
  bool appendAt(const std::string& path, std::uint64_t length, std::string_view content,
                std::string* reason) override {
    const Handle handle(openRegularToWrite(path, reason));
    if (!handle.valid()) return false;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle.get(), &size) == 0) {
      *reason = lastErrorText();
      return false;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) < length) {
      *reason = "it is shorter than it was";
      return false;
    }
    if (!cutTo(handle.get(), length) || !writeAll(handle.get(), content) ||
        FlushFileBuffers(handle.get()) == 0) {
      *reason = lastErrorText();
      return false;
    }
    return true;
  }

  // A file already no longer than length is left alone. If the size query fails, the code goes on
  // to cut anyway.
  bool truncateTo(const std::string& path, std::uint64_t length, std::string* reason) override {
    const Handle handle(openRegularToWrite(path, reason));
    if (!handle.valid()) return false;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle.get(), &size) != 0 &&
        static_cast<std::uint64_t>(size.QuadPart) <= length) {
      return true;
    }
    if (cutTo(handle.get(), length) && FlushFileBuffers(handle.get()) != 0) return true;
    *reason = lastErrorText();
    return false;
  }

  // The result of the delete is ignored.
  void removeFile(const std::string& path) override { DeleteFileW(wide(path).c_str()); }

  bool makeFolder(const std::string& path, std::string* reason) override {
    if (CreateDirectoryW(wide(path).c_str(), nullptr) != 0) return true;
    *reason = lastErrorText();
    return false;
  }

  // RemoveDirectoryW fails on a folder that is not empty, and the result is ignored.
  void removeEmptyFolder(const std::string& path) override { RemoveDirectoryW(wide(path).c_str()); }

  // MoveFileExW with MOVEFILE_WRITE_THROUGH has flushed the folder already.
  bool syncFolder(const std::string&, std::string*) override { return true; }

  // OPEN_ALWAYS creates the lock file if it is missing. FILE_FLAG_DELETE_ON_CLOSE removes it once
  // the last handle closes. Each pass either returns or asks waiting whether to try again.
  disk::LockResult lockFolder(const std::string& lock_path, const disk::LockWait& wait,
                              std::unique_ptr<HeldLock>* held, std::string* reason) override {
    disk::LockWaiting waiting(wait);
    for (;;) {
      // A lock file whose last holder has let go may still be on its way
      // out for a moment: it cannot be opened until it is gone.
      Handle handle(CreateFileW(
          wide(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr));
      if (!handle.valid()) {
        // Access denied can also mean a folder stands at the name, so that case is checked before
        // waiting. Any other error fails at once.
        if (GetLastError() != ERROR_ACCESS_DENIED) {
          *reason = "the save lock " + lock_path + ": " + lastErrorText();
          return disk::LockResult::kFailed;
        }
        if (kindNotFollowing(lock_path) == Kind::kOwnDirectory) {
          *reason = "the save lock " + lock_path + " is a directory";
          return disk::LockResult::kFailed;
        }
      } else {
        if (!isPlainFile(handle.get())) {
          *reason = "the save lock " + lock_path + " is not a regular file";
          return disk::LockResult::kFailed;
        }
        OVERLAPPED byte{};
        // Offset is the low half of the locked range's start, so the lock covers that single byte.
        byte.Offset = kLockedByte;
        if (LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &byte) != 0) {
          // The process number goes at offset zero, where holderOf reads it.
          const std::string number = std::to_string(GetCurrentProcessId()) + "\n";
          DWORD written = 0;
          OVERLAPPED from_start{};
          // The result is ignored: the lock is already held whether or not the number gets
          // written.
          WriteFile(handle.get(), number.data(), static_cast<DWORD>(number.size()), &written,
                    &from_start);
          *held = std::make_unique<WindowsLock>(handle.release());
          return disk::LockResult::kHeld;
        }
        // Another process holds the byte. Its handle closes at the end of this pass, before the
        // next try.
        waiting.noteHolder(holderOf(handle.get()));
      }
      if (!waiting.goOn(reason)) return disk::LockResult::kBusy;
    }
  }

  // The temporary name stays in the folder of path. Examples: "C:\\d\\a.txt" gives "C:\\d\\" plus
  // the name, "\\a.txt" gives "\\" plus the name, and "a.txt" gives the bare name.
  std::string temporaryNameFor(const std::string& path, unsigned attempt) override {
    const std::string folder = disk::folderOf(path);
    const std::string name =
        disk::temporaryLastName(disk::baseNameOf(path), GetCurrentProcessId(), attempt);
    if (folder == ".") return name;
    return isSeparator(folder.back()) ? folder + name : folder + "\\" + name;
  }

  // Puts '\r' before every '\n', so "a\nb" becomes "a\r\nb". An existing "\r\n" becomes "\r\r\n".
  std::string withPlatformLineEnds(std::string_view text) override {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
      if (c == '\n') result.push_back('\r');
      result.push_back(c);
    }
    return result;
  }
};

}  // namespace

// Each call returns a new WindowsPrimitives owned by the caller.
std::unique_ptr<FilePrimitives> makeDiskPrimitives() {
  return std::make_unique<WindowsPrimitives>();
}

}  // namespace census
