// census: records and reviews population figures of Nigerian states.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/gathering_buffer.h"
#include "os/platform.h"
#include "save/file_system.h"

int main(int argc, char** argv) {
  census::guardStandardStreams();
  std::ios::sync_with_stdio(false);
  // A Windows console is spoken to in UTF-16; pipes and files keep their bytes.
  census::useConsoleText();
  // Line by line to a person, in blocks to a file or a pipe. Standard error
  // stays tied to standard output, so whatever was written before a message
  // reaches its reader before the message does; standard input is tied too.
  std::streambuf* const standard_output = std::cout.rdbuf();
  census::GatheringBuffer gathered(*standard_output, census::standardOutputIsTerminal()
                                                         ? census::Handing::kEachLine
                                                         : census::Handing::kInBlocks);
  std::cout.rdbuf(&gathered);
  const std::vector<std::string> arguments = census::commandLineArguments(argc, argv);
  const auto platform = census::makeSystemPlatform();
  census::DiskOptions disk;
  disk.notice = [](const std::string& line) { std::cerr << line << '\n' << std::flush; };
  const auto files = census::makeDiskFileSystem(std::move(disk));
  const int status =
      census::runCommandLine(arguments, std::cin, std::cout, std::cerr, *platform, *files);
  std::cout.flush();
  std::cout.rdbuf(standard_output);
  return status;
}
