// Standard output handed on as C's stdio hands it: to a terminal, each line
// as soon as it ends, so a person sees a listing grow; to a file or a pipe,
// in large blocks, so a long listing costs a few writes rather than one a
// line. Everything gathered is handed on at every flush (a prompt before its
// read, anything on standard error through the error stream's tie, the end
// of the run). Bytes and their order are never changed.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace census {

enum class Handing {
  kEachLine,  // a terminal: text is handed on whenever a line ends in it
  kInBlocks,  // a file or a pipe: handed on in blocks of kGatheredBlock bytes
};

inline constexpr std::size_t kGatheredBlock = 64 * 1024;

// A stream buffer that gathers what is written to it and hands it on to
// target (sputn, then pubsync) as handing says and at every sync. After the
// first failure to hand on, it takes nothing more: every later write fails,
// so the stream turns bad and errno still holds the first failure's reason.
// The destructor hands on what is left; target must outlive this buffer.
class GatheringBuffer final : public std::streambuf {
 public:
  GatheringBuffer(std::streambuf& target, Handing handing);
  GatheringBuffer(const GatheringBuffer&) = delete;
  GatheringBuffer& operator=(const GatheringBuffer&) = delete;
  ~GatheringBuffer() override;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool handOn();

  std::streambuf& target_;
  Handing handing_;
  std::string gathered_;
  bool failed_ = false;
};

}  // namespace census
