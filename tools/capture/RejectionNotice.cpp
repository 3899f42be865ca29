/*
 * Words the counts of rejected replies and prints them to a terminal when a link stats snapshot
 * shows more than the last. Scans themselves trigger nothing.
 */
#include "RejectionNotice.h"

#include <unistd.h>

#include <cstdio>

namespace pyxcapture {

std::string rejections(const vlo::ReplyCounters& c, const char* replies) {
    // One common type for the %lld conversions; the order here must match the indexes used below.
    const long long counts[] = {c.rejected(), c.received, c.checksum, c.echo,
                                c.status,     c.alphabet, c.length};
    char text[320];
    std::snprintf(text, sizeof(text),
                  "%lld of %lld %s rejected (checksum %lld, echo %lld, status %lld, alphabet "
                  "%lld, length %lld)",
                  counts[0], counts[1], replies, counts[2], counts[3], counts[4], counts[5],
                  counts[6]);
    return text;
}

RejectionNotice::RejectionNotice(bool enabled)
    : terminal_(enabled && ::isatty(STDERR_FILENO) == 1) {}

void RejectionNotice::onScan(const vlo::ScanPtr&) {}

void RejectionNotice::onLinkStats(const vlo::LinkStats& stats) {
    const std::uint64_t rejected = stats.rejected.total();
    // The baseline also follows a count that falls: totals of 5, 5, 0, 2 print at the first 5 and
    // at the 2.
    if (!terminal_ || rejected <= rejected_) {
        rejected_ = rejected;
        return;
    }
    rejected_ = rejected;
    const vlo::ReplyCounters c = vlo::replyCountersOf(stats);
    std::fprintf(stderr, "pyx-capture: %s; %llu scans dropped\n", rejections(c, "replies").c_str(),
                 static_cast<unsigned long long>(stats.dropped));
}

}  // namespace pyxcapture
