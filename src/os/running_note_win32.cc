// The notes on Windows: a file in %LOCALAPPDATA%\census that the holder
// keeps open for writing and shares for reading only, so that no other
// process can write it, or hold it, until the holder's handle closes,
// which the system does when the process ends, however it ends. The file
// goes with that handle (FILE_FLAG_DELETE_ON_CLOSE): no note outlives its
// server.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "os/platform.h"
#include "os/running_note.h"
#include "os/wide_text_win32.h"

namespace census {
namespace {

// Caps what write accepts from the holder and what take reads of another holder's note, which is
// one ReadFile of at most 4096 bytes.
constexpr DWORD kMostNoteBytes = 4096;

bool notesFolder(std::wstring* folder, std::string* reason) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') {
    *reason = "LOCALAPPDATA names no folder";
    return false;
  }
  *folder = std::wstring(local) + L"\\census";
  // The result is not checked: the call also fails where the folder already exists, so the
  // attribute test below decides whether the folder can be used, and it refuses a reparse point
  // such as a junction.
  CreateDirectoryW(folder->c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reason = utf8FromWide(*folder) + " is not a folder";
    return false;
  }
  return true;
}

// With FILE_FLAG_OPEN_REPARSE_POINT the handle is on a link itself rather than its target, so this
// test refuses links instead of following them.
bool isDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Leaves the file pointer at offset 0, which write depends on so that WriteFile starts at the
// beginning of the file.
bool emptied(HANDLE file) {
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(file) != 0;
}

}  // namespace

RunningNote::~RunningNote() {
  if (handle_ < 0) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Emptied first so that a reader whose handle is still open reads nothing. Delete-on-close
  // removes the file once every handle on it is closed.
  emptied(file);
  CloseHandle(file);
}

RunningNote::Outcome RunningNote::take(const std::string& name, std::string* text,
                                       std::string* reason) {
  std::wstring folder;
  if (!notesFolder(&folder, reason)) return Outcome::kUnavailable;
  const std::wstring path = folder + L"\\" + wideFromUtf8(name);
  // Sharing read only makes a second taker's request for write access fail with
  // ERROR_SHARING_VIOLATION. DELETE access is what FILE_FLAG_DELETE_ON_CLOSE needs, and
  // OPEN_ALWAYS creates the note where it is missing.
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (!isDiskFile(file) || !emptied(file)) {
      CloseHandle(file);
      *reason = utf8FromWide(path) + " is not a file census can use";
      return Outcome::kUnavailable;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return Outcome::kHeld;
  }
  // Only a sharing violation means a running holder. Any other failure means there is no note to
  // use.
  if (GetLastError() != ERROR_SHARING_VIOLATION) {
    *reason = utf8FromWide(path) + ": " + systemErrorText(static_cast<int>(GetLastError()));
    return Outcome::kUnavailable;
  }
  // Its holder may delete it as it stops: the reader shares that too.
  file = CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE || !isDiskFile(file)) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    *reason = utf8FromWide(path) + " cannot be read";
    return Outcome::kUnavailable;
  }
  char buffer[kMostNoteBytes];
  DWORD got = 0;
  // A failed read gives empty text, the same as a holder that has written nothing yet.
  text->assign(buffer, ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0 ? got : 0);
  CloseHandle(file);
  return Outcome::kHeldByAnother;
}

bool RunningNote::write(std::string_view text) {
  if (handle_ < 0 || text.size() > kMostNoteBytes) return false;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  DWORD written = 0;
  // Emptying before writing drops any longer earlier text. For example, 10 bytes written over 30
  // leave exactly 10. The check on written catches a short write.
  return emptied(file) &&
         WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
}

bool writePrivateFile(const std::string& name, std::string_view text, std::string* path,
                      std::string* reason) {
  std::wstring folder;
  if (!notesFolder(&folder, reason)) return false;
  const std::wstring wide_path = folder + L"\\" + wideFromUtf8(name);
  *path = utf8FromWide(wide_path);
  // CREATE_ALWAYS replaces an existing file, so no truncation is needed, and sharing 0 keeps
  // others out while it is written. There is no delete-on-close here, so the file stays until
  // removePrivateFile.
  const HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = *path + ": " + systemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  DWORD written = 0;
  const bool done =
      isDiskFile(file) &&
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
      written == text.size();
  CloseHandle(file);
  if (!done) *reason = *path + " could not be written";
  return done;
}

// A failure, such as a file that is already gone, is ignored.
void removePrivateFile(const std::string& path) { DeleteFileW(wideFromUtf8(path).c_str()); }

}  // namespace census
