/*
 * Builds the text of one scan in memory, as CSV rows or one JSON object, then hands it to the
 * stream in a single fwrite and flushes it. begin() must come before the first write(), because
 * the CSV header has to be the first line. The writer keeps no scan count and takes no lock, so
 * the caller supplies the number and keeps calls from overlapping.
 */
#include "ScanWriter.h"

#include <algorithm>
#include <string>

namespace pyxcapture {

namespace {

long level(const std::vector<long>* intensity, std::size_t step) {
    return step < intensity->size() ? (*intensity)[step] : 0;
}

}  // namespace

ScanWriter::ScanWriter(std::FILE* out, bool json_lines, bool with_sensor)
    : out_(out), json_lines_(json_lines), with_sensor_(with_sensor) {}

bool ScanWriter::begin() {
    const char* header = with_sensor_ ? "sensor,scan,timestamp,step,range,intensity\n"
                                      : "scan,timestamp,step,range,intensity\n";
    // The flush below follows at once, so a pipe whose reader has left can show up here rather
    // than at the first scan.
    if (!json_lines_ && std::fputs(header, out_) < 0) {
        return false;
    }
    return std::fflush(out_) == 0;
}

bool ScanWriter::write(long scan, long timestamp, int first, int last,
                       const std::vector<long>& ranges, const std::vector<long>* intensity,
                       const std::string& sensor) {
    // Steps form the half-open range [from, end). With first 2, last 5 and five ranges, end is
    // min(5, 6) = 5 and steps 2, 3 and 4 are written. A negative last gives end 0, which selects
    // nothing; JSON lines then still writes an object, with empty arrays.
    const std::size_t from = first < 0 ? 0 : static_cast<std::size_t>(first);
    const std::size_t end =
        last < 0 ? 0 : std::min(ranges.size(), static_cast<std::size_t>(last) + 1);
    std::string text;
    if (json_lines_) {
        text = (with_sensor_ ? "{\"sensor\":\"" + sensor + "\"," : std::string("{")) +
               "\"scan\":" + std::to_string(scan) + ",\"timestamp\":" + std::to_string(timestamp) +
               ",\"first_step\":" + std::to_string(from) + ",\"ranges\":[";
        for (std::size_t i = from; i < end; ++i) {
            text += (i > from ? "," : "") + std::to_string(ranges[i]);
        }
        text += "]";
        if (intensity) {
            text += ",\"intensities\":[";
            for (std::size_t i = from; i < end; ++i) {
                text += (i > from ? "," : "") + std::to_string(level(intensity, i));
            }
            text += "]";
        }
        text += "}\n";
    } else {
        // Shared by all rows of the scan: scan 7 at 1200 with range 850 at step 3 starts its row
        // "7,1200,3,850,".
        const std::string head = (with_sensor_ ? sensor + "," : std::string()) +
                                 std::to_string(scan) + "," + std::to_string(timestamp) + ",";
        for (std::size_t i = from; i < end; ++i) {
            text += head + std::to_string(i) + "," + std::to_string(ranges[i]) + ",";
            if (intensity) {
                text += std::to_string(level(intensity, i));
            }
            text += "\n";
        }
    }
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
        return false;
    }
    // fwrite may only have filled the buffer, so an output error can first appear in this flush.
    return std::fflush(out_) == 0;
}

}  // namespace pyxcapture
