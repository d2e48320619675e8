// Windows' error numbers in words. The C runtime knows none of the
// socket errors ("Unknown error (10048)"), and the system's own messages
// are long, or missing under some systems: census says the common ones
// itself, in the words Windows' own messages use.
// winsock2.h first: it must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "os/files.h"
#include "os/platform.h"
#include "os/wide_text_win32.h"

namespace census {
namespace {

struct ErrorWords {
  int code;
  const char* words;
};

constexpr std::array kErrorWords = {
    ErrorWords{ERROR_FILE_NOT_FOUND, "the system cannot find the file"},
    ErrorWords{ERROR_PATH_NOT_FOUND, "the system cannot find the path"},
    ErrorWords{ERROR_ACCESS_DENIED, "access is denied"},
    // As a spreadsheet holds the workbook it shows.
    ErrorWords{ERROR_SHARING_VIOLATION, kOpenInAnotherProgram.data()},
    ErrorWords{ERROR_LOCK_VIOLATION, kOpenInAnotherProgram.data()},
    ErrorWords{ERROR_NOT_ENOUGH_MEMORY, "there is not enough memory"},
    ErrorWords{ERROR_OUTOFMEMORY, "there is not enough memory"},
    ErrorWords{ERROR_DISK_FULL, "there is not enough space on the disk"},
    ErrorWords{ERROR_HANDLE_DISK_FULL, "there is not enough space on the disk"},
    ErrorWords{ERROR_FILE_EXISTS, "the file exists"},
    ErrorWords{ERROR_ALREADY_EXISTS, "the file exists"},
    // Windows takes a path past 260 characters only where a setting lets it.
    ErrorWords{ERROR_FILENAME_EXCED_RANGE,
               "the path is too long (Windows takes longer paths once its setting \"Enable "
               "Win32 long paths\" is on)"},
    ErrorWords{ERROR_WRITE_PROTECT, "the disk is write-protected"},
    ErrorWords{ERROR_NOT_READY, "the drive is not ready"},
    ErrorWords{ERROR_INVALID_NAME, "the name is not one Windows allows"},
    ErrorWords{ERROR_BAD_NETPATH, "the network path is not found"},
    ErrorWords{ERROR_NETNAME_DELETED, "the network name is no longer there"},
    ErrorWords{ERROR_DEV_NOT_EXIST, "the device or network share is no longer there"},
    ErrorWords{ERROR_CANT_ACCESS_FILE, "the file cannot be reached"},
    ErrorWords{WSAEACCES, "the system does not let census use that address or port"},
    ErrorWords{WSAEMFILE, "too many connections are open"},
    ErrorWords{WSAEADDRINUSE, "the port is in use by another program"},
    ErrorWords{WSAEADDRNOTAVAIL, "the address is not one of this computer's"},
    ErrorWords{WSAENETDOWN, "the network is down"},
    ErrorWords{WSAENETUNREACH, "the network cannot be reached"},
    ErrorWords{WSAECONNABORTED, "the connection was broken off on this computer"},
    ErrorWords{WSAECONNRESET, "the connection was closed by the other side"},
    ErrorWords{WSAENOBUFS, "the system has no room for another connection"},
    ErrorWords{WSAETIMEDOUT, "the connection timed out"},
    ErrorWords{WSAECONNREFUSED, "the connection was refused"},
    ErrorWords{WSAEHOSTUNREACH, "the computer cannot be reached"},
    ErrorWords{WSANOTINITIALISED, "the network was not set up for census"},
    ErrorWords{WSAHOST_NOT_FOUND, "the name is not known"},
    ErrorWords{WSATRY_AGAIN, "the name cannot be looked up now; try again later"},
    ErrorWords{WSANO_DATA, "the name has no address"},
};

// The system's message for code, without its closing period and line end;
// "" where it has none.
std::string systemMessage(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return utf8FromWide(message);
}

}  // namespace

std::string errorText(int error_number) {
  // The errno values census gives itself (a file that is not there, say),
  // said as Windows says its own errors of the same kind.
  static constexpr std::array<std::pair<int, DWORD>, 6> kAsWindows = {{
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {ENOSPC, ERROR_DISK_FULL},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EEXIST, ERROR_FILE_EXISTS},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
  }};
  for (const auto& [number, code] : kAsWindows) {
    if (number == error_number) return systemErrorText(static_cast<int>(code));
  }
  return std::strerror(error_number);
}

std::string systemErrorText(int code) {
  for (const ErrorWords& entry : kErrorWords) {
    if (entry.code == code) return entry.words;
  }
  std::string message = systemMessage(code);
  return !message.empty() ? message : "Windows error " + std::to_string(code);
}

}  // namespace census
