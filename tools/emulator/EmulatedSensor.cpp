#include "EmulatedSensor.h"

#include <algorithm>
#include <cstdio>

#include "WireEncoder.h"

namespace pyxemu {

namespace {
const char* const maker = "Quorvi LTD.";

// Reads `count` decimal digits at `at`; false when any is not a digit.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool validRange(const SensorModel& model, long value) {
    return value >= model.min_distance && value <= model.max_distance;
}
}  // namespace

EmulatedSensor::EmulatedSensor(const EmulatorOptions& options, const SensorModel& model)
    : options_(options),
      model_(model),
      scene_(model, options.seed),
      faults_(options.seed ^ 0x5bd1e995u),
      rate_(options.baud),
      old_protocol_(options.protocol == "1.1"),
      timestamp_mode_(options.timestamp_mode),
      checksum_errors_(options.checksum_errors),
      drop_bytes_(options.drop_bytes) {
    // The clock starts anywhere in its 24-bit range, reproducibly per seed.
    std::mt19937 clock_rng(options.seed + 0x9e3779b9u);
    clock_offset_ = options.clock_start >= 0 ? (options.clock_start & 0xffffff)
                                             : static_cast<long>(clock_rng() & 0xffffffu);

    if (options.start_streaming) {
        char text[32];
        std::snprintf(text, sizeof text, "MD%04d%04d01000", model.first_step, model.last_step);
        Request request;
        parseRequest(text, request);
        laser_ = true;
        stream_.active = true;
        stream_.request = request;
        stream_.remaining = 0;
        stream_.due = options.unpaced ? 0 : model.periodMsec();
    }
}

long EmulatedSensor::clock(long elapsed_ms) const {
    return (clock_offset_ + elapsed_ms) & 0xffffff;
}

void EmulatedSensor::setFixedScan(const std::vector<long>& ranges,
                                  const std::vector<long>& intensities) {
    fixed_ = true;
    fixed_ranges_ = ranges;
    fixed_intensities_ = intensities;
}

void EmulatedSensor::clearFixedScan() {
    fixed_ = false;
    fixed_ranges_.clear();
    fixed_intensities_.clear();
}

std::string EmulatedSensor::statusText(int status) const {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(status & 0xff));
    return text;
}

std::string EmulatedSensor::finish(std::string bytes) {
    if (drop_bytes_ <= 0) {
        return bytes;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string kept;
    kept.reserve(bytes.size());
    for (char ch : bytes) {
        if (unit(faults_) >= drop_bytes_) {
            kept += ch;
        }
    }
    return kept;
}

std::string EmulatedSensor::answer(const std::string& echo, int status, const std::string& lines) {
    return finish(WireEncoder::plainLine(echo) + WireEncoder::checkedLine(statusText(status)) +
                  lines + "\n");
}

int EmulatedSensor::parseRequest(const std::string& command, Request& request) const {
    const std::string kind = command.substr(0, 2);
    const bool single = kind == "GD" || kind == "GS";
    if (command.size() != (single ? 12u : 15u)) {
        return BadCommand;
    }
    request = Request();
    request.echo = command;
    request.chars = (kind == "GS" || kind == "MS") ? 2 : 3;
    const int largest_step = model_.steps_per_revolution - 1;
    if (!readDigits(command, 2, 4, request.first) || request.first > largest_step) {
        return BadFirstStep;
    }
    if (!readDigits(command, 6, 4, request.last) || request.last > largest_step) {
        return BadLastStep;
    }
    if (request.first > request.last) {
        return FirstAfterLast;
    }
    if (command.compare(10, 2, "FF") == 0 && (kind == "MD" || kind == "MS")) {
        if (model_.intensity != IntensityKind::PairedMD) {
            return NoIntensity;
        }
        request.intensity = true;
        request.cluster = 2;
    } else {
        if (!readDigits(command, 10, 2, request.cluster)) {
            return BadCluster;
        }
        request.cluster = std::max(1, request.cluster);
    }
    if (kind == "ME") {
        if (model_.intensity != IntensityKind::ME) {
            return NoIntensity;
        }
        request.intensity = true;
    }
    if (!single) {
        if (!readDigits(command, 12, 1, request.skips)) {
            return BadSkips;
        }
        if (!readDigits(command, 13, 2, request.count)) {
            return BadCount;
        }
    }
    return Ok;
}

std::string EmulatedSensor::scanReply(const Request& request, const std::string& echo, int status,
                                      long elapsed_ms) {
    std::vector<long> ranges, intensities;
    if (fixed_) {
        const std::size_t steps = static_cast<std::size_t>(model_.steps_per_revolution);
        ranges = fixed_ranges_;
        intensities = fixed_intensities_;
        ranges.resize(steps, 0);
        intensities.resize(steps, 0);
    } else {
        scene_.measure(scan_number_, ranges, intensities);
    }

    const long largest = (1L << (6 * request.chars)) - 1;
    const std::size_t size = static_cast<std::size_t>(request.last) + 1;
    last_ranges_.assign(size, 0);
    last_intensities_.assign(request.intensity ? size : 0, 0);

    std::string encoded;
    for (int begin = request.first; begin <= request.last; begin += request.cluster) {
        const int end = std::min(request.last, begin + request.cluster - 1);
        // The nearest valid echo in the cluster; an error code only when none is valid.
        int pick = -1;
        for (int step = begin; step <= end; ++step) {
            const long value = ranges[static_cast<std::size_t>(step)];
            if (validRange(model_, value) &&
                (pick < 0 || value < ranges[static_cast<std::size_t>(pick)])) {
                pick = step;
            }
        }
        if (pick < 0) {
            pick = begin;
            for (int step = begin; step <= end; ++step) {
                if (ranges[static_cast<std::size_t>(step)] <
                    ranges[static_cast<std::size_t>(pick)]) {
                    pick = step;
                }
            }
        }
        const long range = std::min(largest, ranges[static_cast<std::size_t>(pick)]);
        const long intensity = std::min(largest, intensities[static_cast<std::size_t>(pick)]);
        encoded += WireEncoder::encode(range, request.chars);
        if (request.intensity) {
            encoded += WireEncoder::encode(intensity, request.chars);
        }
        for (int step = begin; step <= end; ++step) {
            last_ranges_[static_cast<std::size_t>(step)] = range;
            if (request.intensity) {
                last_intensities_[static_cast<std::size_t>(step)] = intensity;
            }
        }
    }

    last_timestamp_ = clock(elapsed_ms);
    ++scans_;

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto checked = [&](const std::string& text) {
        char sum = WireEncoder::checksum(text);
        if (checksum_errors_ > 0 && unit(faults_) < checksum_errors_) {
            sum = static_cast<char>(0x30 +
                                    ((sum - 0x30 + 1 + static_cast<int>(faults_() % 63)) & 0x3f));
        }
        return text + sum + '\n';
    };
    std::string lines = checked(WireEncoder::encode(last_timestamp_, 4));
    for (std::size_t at = 0; at < encoded.size(); at += 64) {
        lines += checked(encoded.substr(at, 64));
    }
    return answer(echo, status, lines);
}

std::string EmulatedSensor::nextStreamScan(long elapsed_ms) {
    if (!stream_.active) {
        return {};
    }
    const Request& request = stream_.request;
    std::string echo = request.echo;
    if (request.count > 0) {
        char count[12];
        std::snprintf(count, sizeof count, "%02d", std::max(0, stream_.remaining - 1));
        echo.replace(13, 2, count);
    }
    const std::string reply = scanReply(request, echo, ScanData, elapsed_ms);
    scan_number_ += request.skips + 1;

    const long step = model_.periodMsec() * (request.skips + 1);
    stream_.due += step;
    if (stream_.due <= elapsed_ms) {
        // Behind (the host did not take the data): stay on the revolution grid.
        stream_.due += ((elapsed_ms - stream_.due) / step + 1) * step;
    }
    if (request.count > 0 && --stream_.remaining <= 0) {
        stream_.active = false;
    }
    return reply;
}

std::string EmulatedSensor::handleCommand(const std::string& command, long elapsed_ms) {
    if (old_protocol_) {
        if (command == "TAVO2.0") {
            old_protocol_ = false;
            return finish(command + "\n0\n\n");
        }
        return finish(command + "\nE\n\n");
    }
    if (timestamp_mode_ && command != "TM1" && command != "TM2") {
        return answer(command, InTimestampMode);
    }

    const std::string kind = command.substr(0, 2);
    if (command == "QT") {
        stream_.active = false;
        laser_ = false;
        return answer(command, Ok);
    }
    if (command == "BM") {
        laser_ = true;
        return answer(command, Ok);
    }
    if (command == "TM0") {
        stream_.active = false;
        laser_ = false;
        timestamp_mode_ = true;
        return answer(command, Ok);
    }
    if (command == "TM1") {
        if (!timestamp_mode_) {
            return answer(command, NotInTimestampMode);
        }
        return answer(command, Ok,
                      WireEncoder::checkedLine(WireEncoder::encode(clock(elapsed_ms), 4)));
    }
    if (command == "TM2") {
        timestamp_mode_ = false;
        laser_ = false;
        return answer(command, Ok);
    }
    if (command == "TAVO2.0") {
        return answer(command, Ok);
    }
    if (command == "VV") {
        char serial[16];
        std::snprintf(serial, sizeof serial, "E%07u", options_.seed % 10000000u);
        const std::string lines =
            WireEncoder::checkedLine(std::string("MAKR:") + maker + ";") +
            WireEncoder::checkedLine("PROD:" + model_.name + " laser range sensor;") +
            WireEncoder::checkedLine("FIRM:2.1.0;") + WireEncoder::checkedLine("PROT:TAVO 2.0;") +
            WireEncoder::checkedLine(std::string("SERN:") + serial + ";");
        return answer(command, Ok, lines);
    }
    if (command == "PP") {
        auto field = [](const char* tag, long value) {
            return WireEncoder::checkedLine(std::string(tag) + ":" + std::to_string(value) + ";");
        };
        const std::string lines =
            WireEncoder::checkedLine("TYPE:" + model_.name + "(" + maker + ");") +
            field("RMIN", model_.min_distance) + field("RMAX", model_.max_distance) +
            field("RESO", model_.steps_per_revolution) + field("STRT", model_.first_step) +
            field("STOP", model_.last_step) + field("FRNT", model_.front_step) +
            field("RATE", model_.scan_rpm);
        return answer(command, Ok, lines);
    }
    if (kind == "SS") {
        int rate = 0;
        if (command.size() != 8 || !readDigits(command, 2, 6, rate) ||
            (rate != 19200 && rate != 38400 && rate != 57600 && rate != 115200)) {
            return answer(command, BadRate);
        }
        const std::string reply = answer(command, Ok);
        rate_ = rate;
        return reply;
    }
    if (kind == "GD" || kind == "GS") {
        Request request;
        const int status = parseRequest(command, request);
        if (status != Ok) {
            return answer(command, status);
        }
        if (!laser_) {
            return answer(command, LaserIsOff);
        }
        const std::string reply = scanReply(request, command, Ok, elapsed_ms);
        ++scan_number_;
        return reply;
    }
    if (kind == "MD" || kind == "MS" || kind == "ME") {
        Request request;
        const int status = parseRequest(command, request);
        if (status != Ok) {
            return answer(command, status);
        }
        laser_ = true;
        stream_.active = true;
        stream_.request = request;
        stream_.remaining = request.count;
        stream_.due = options_.unpaced ? elapsed_ms : elapsed_ms + model_.periodMsec();
        return answer(command, Ok);
    }
    return answer(command, BadCommand);
}

}  // namespace pyxemu
