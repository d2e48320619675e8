/*
 * Gathers what is written to standard output in gathered_ and hands it to the target with one
 * sputn followed by pubsync. This happens when a line ends in kEachLine mode, when kGatheredBlock
 * bytes have gathered, or on a sync.
 */
#include "base/gathering_buffer.h"

#include <cstring>

namespace census {

// No put area: every write comes through xsputn or overflow, so a line's end
// is seen wherever it arrives.
GatheringBuffer::GatheringBuffer(std::streambuf& target, Handing handing)
    : target_(target), handing_(handing) {
  // Twice the block, because a single write is appended whole before handing on, so gathered_ can
  // pass kGatheredBlock by up to that write's size.
  gathered_.reserve(2 * kGatheredBlock);
}

GatheringBuffer::~GatheringBuffer() { sync(); }

std::streamsize GatheringBuffer::xsputn(const char* text, std::streamsize size) {
  if (failed_) return 0;
  gathered_.append(text, static_cast<std::size_t>(size));
  const bool line_ended =
      handing_ == Handing::kEachLine && std::memchr(text, '\n', static_cast<std::size_t>(size));
  // Returning 0 tells the stream the write failed, which makes it set badbit.
  if ((line_ended || gathered_.size() >= kGatheredBlock) && !handOn()) return 0;
  return size;
}

GatheringBuffer::int_type GatheringBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
  }
  const char text = traits_type::to_char_type(c);
  return xsputn(&text, 1) == 1 ? c : traits_type::eof();
}

int GatheringBuffer::sync() { return handOn() ? 0 : -1; }

bool GatheringBuffer::handOn() {
  if (failed_) return false;
  const auto size = static_cast<std::streamsize>(gathered_.size());
  const bool handed = target_.sputn(gathered_.data(), size) == size && target_.pubsync() == 0;
  // Cleared even when handing on failed; failed_ then refuses all later writes.
  gathered_.clear();
  failed_ = !handed;
  return handed;
}

}  // namespace census
