/*
 * Supplies errorText on POSIX as strerror's text, and reads an open file whole by appending 16 KiB
 * blocks until a read returns none.
 */
#include "os/files.h"

#include <cstring>

namespace census {

#ifndef _WIN32
std::string errorText(int error_number) { return std::strerror(error_number); }
#endif

bool readInputFile(InputFile& file, std::string* content, std::string* reason) {
  content->clear();
  char block[16 * 1024];
  for (;;) {
    std::size_t read = 0;
    if (!file.read(block, sizeof block, &read, reason)) return false;
    if (read == 0) return true;
    content->append(block, read);
  }
}

}  // namespace census
