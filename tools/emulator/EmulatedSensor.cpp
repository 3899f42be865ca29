/*
 * Answers a host's command strings with the bytes of a scanning range sensor, and adds faults on
 * request. handleCommand() applies the protocol and timestamp modes, then passes the command to a
 * handler, which builds its reply through answer() or scanReply(). MD, MS and ME only set up
 * stream_; the scans themselves come from later calls of nextStreamScan(). Nothing here waits: the
 * elapsed milliseconds come in as an argument. The random faults of replies share one seeded
 * generator, so the same options and the same calls in the same order repeat the same faults.
 */
#include "EmulatedSensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WireEncoder.h"

namespace pyxemu {

namespace {
const char* const maker = "Quorvi LTD.";

// Reads `count` decimal digits at `at`; false when any is not a digit.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    // value is written even on failure, when it holds only the digits before the bad one. Text
    // that ends too early counts as a bad digit.
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Both limits are valid distances themselves; clusterPick() treats whatever lies outside them as
// an error code.
bool validRange(const SensorModel& model, long value) {
    return value >= model.min_distance && value <= model.max_distance;
}
}  // namespace

// faults_ has its own generator with a seed derived from options.seed, so drawing a fault takes no
// number from the one that sets the clock below.
EmulatedSensor::EmulatedSensor(const EmulatorOptions& options, const SensorModel& model)
    : options_(options),
      model_(model),
      scene_(model, options.seed),
      faults_(options.seed ^ 0x5bd1e995u),
      rate_(options.baud),
      old_protocol_(options.protocol == "1.1" || options.protocol == "1.1-only"),
      timestamp_mode_(options.timestamp_mode),
      checksum_errors_(options.checksum_errors),
      drop_bytes_(options.drop_bytes),
      damage_(options.damage) {
    // The clock starts anywhere in its 24-bit range, reproducibly per seed.
    std::mt19937 clock_rng(options.seed + 0x9e3779b9u);
    // A negative clock_start asks for the seeded start. A given one is cut to 24 bits, so
    // 0x1000005 starts at 5.
    clock_offset_ = options.clock_start >= 0 ? (options.clock_start & 0xffffff)
                                             : static_cast<long>(clock_rng() & 0xffffffu);

    // Starts as if the host had sent an MD command: steps 44 to 725 give "MD0044072501000", which
    // means cluster 01, no skips and count 00. Count 00 streams without end, so remaining stays 0.
    if (options.start_streaming) {
        char text[32];
        std::snprintf(text, sizeof text, "MD%04d%04d01000", model.first_step, model.last_step);
        Request request;
        parseRequest(text, request);
        laser_ = true;
        stream_.active = true;
        stream_.request = request;
        stream_.remaining = 0;
        stream_.due = options.unpaced ? 0 : periodMsec();
    }
}

int EmulatedSensor::scanRpm() const {
    return options_.scan_rpm > 0 ? options_.scan_rpm : model_.scan_rpm;
}

// At 600 rpm a revolution takes 60000 / 600 = 100 ms, and a slowdown of 1.5 makes it 150. The
// floor of 1 ms matters because nextStreamScan() divides by a multiple of this value.
long EmulatedSensor::periodMsec() const {
    const double slowdown = options_.slowdown > 0 ? options_.slowdown : 1.0;
    return std::max(1L, std::lround(60000.0 / scanRpm() * slowdown));
}

// Holds one entry per kind once set here: a known kind keeps its place and gets the new rate, a
// new one goes to the end. The place counts, since nextDamage() tries the entries in order. A rate
// of 0 switches an entry off.
void EmulatedSensor::setDamage(Damage kind, double rate) {
    for (auto& entry : damage_) {
        if (entry.first == kind) {
            entry.second = rate;
            return;
        }
    }
    damage_.emplace_back(kind, rate);
}

// Forced damage goes ahead of the rates for the next count scan replies. A second call replaces
// what is left of the first, and a count of 0 or less cancels it.
void EmulatedSensor::damageNextScans(Damage kind, int count) {
    forced_damage_ = kind;
    forced_count_ = std::max(count, 0);
}

// Reading the hold clears it, so one cut-off reply causes one silence only.
long EmulatedSensor::takeHoldMsec() {
    const long hold = hold_ms_;
    hold_ms_ = 0;
    return hold;
}

// Picks at most one kind per scan reply. A forced kind uses up one of its count and draws no
// random number.
Damage EmulatedSensor::nextDamage() {
    if (forced_count_ > 0) {
        --forced_count_;
        return forced_damage_;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Each entry is tried only if those before it missed, so two entries with rate 0.5 hit 50% and
    // 25% of the replies.
    for (const auto& entry : damage_) {
        if (entry.second > 0 && unit(faults_) < entry.second) {
            return entry.first;
        }
    }
    return Damage::None;
}

// Works by position in the echo: the command at 0, the first step at 2, the last step at 6 and the
// cluster at 10. The replacements have the length of what they replace, so only EchoOverlong
// changes the length.
void EmulatedSensor::damageEcho(Damage kind, std::string& echo) {
    switch (kind) {
        case Damage::EchoRange:
            echo.replace(2, 4, echo.compare(2, 4, "0000") == 0 ? "0001" : "0000");
            break;
        case Damage::EchoCluster:
            echo.replace(10, 2, echo.compare(10, 2, "02") == 0 ? "03" : "02");
            break;
        case Damage::EchoCommand: {
            const std::string kind_of = echo.substr(0, 2);
            // MD and MS both end up in the last branch and become ME.
            const char* other = kind_of == "GD"   ? "GS"
                                : kind_of == "GS" ? "GD"
                                : kind_of == "ME" ? "MD"
                                                  : "ME";
            echo.replace(0, 2, other);
            break;
        }
        case Damage::EchoOverlong:
            echo += '0';
            break;
        default:
            break;
    }
}

// chars is the width of one number. With intensities a range and its intensity count as two
// values, so ValueShort then splits the last pair.
void EmulatedSensor::damageValues(Damage kind, int chars, std::string& encoded) {
    const std::size_t value = static_cast<std::size_t>(chars);
    const std::size_t count = encoded.size() / value;
    switch (kind) {
        case Damage::ValueShort:
            // The test for 0 keeps the unsigned count from wrapping around on empty data.
            encoded.resize((count > 0 ? count - 1 : 0) * value);
            break;
        case Damage::ValuesHalf:
            // An odd count rounds down: 5 values leave 2.
            encoded.resize(count / 2 * value);
            break;
        case Damage::ValueExtra:
            // The extra value repeats the last one, so it is made of valid characters; without any
            // value to repeat it is all '0' characters.
            encoded += encoded.size() >= value ? encoded.substr(encoded.size() - value)
                                               : std::string(value, '0');
            break;
        default:
            break;
    }
}

// The values in checked lines of 64 characters; a checksum or alphabet damage
// goes into its line.
std::string EmulatedSensor::dataLines(Damage kind, const std::string& encoded) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < encoded.size(); at += 64) {
        texts.push_back(encoded.substr(at, 64));
    }
    const std::size_t last = texts.empty() ? 0 : texts.size() - 1;
    const std::size_t target = kind == Damage::ChecksumFirst  ? 0
                               : kind == Damage::ChecksumLast ? last
                                                              : last / 2;
    std::string lines;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string text = texts[i];
        if (i == target && kind == Damage::Alphabet) {
            text[text.size() / 2] = '\0';  // and a checksum that matches it
        }
        if (i == target && (kind == Damage::ChecksumFirst || kind == Damage::ChecksumMiddle ||
                            kind == Damage::ChecksumLast)) {
            const char sum = WireEncoder::checksum(text);
            // Moves the checksum on by one within 0x30 to 0x6f, so that 0x6f wraps to 0x30. The
            // line bypasses checkedData() and is therefore counted under its kind, not as a random
            // checksum error.
            lines += text + static_cast<char>(0x30 + ((sum - 0x30 + 1) & 0x3f)) + '\n';
            continue;
        }
        lines += checkedData(text);
    }
    return lines;
}

// Gives 64 copies per call, so the caller has to keep asking to keep the flood going; the result
// is empty when there is no flood. These bytes do not pass through finish(), so none are dropped
// here.
std::string EmulatedSensor::floodChunk() {
    std::string chunk;
    for (int i = 0; i < 64 && flooding_; ++i) {
        chunk += flood_unit_;
    }
    return chunk;
}

// answer without its empty line, followed by a flood of well-formed lines.
std::string EmulatedSensor::floodAfter(const std::string& answer) {
    // answer() ends with the LF of the empty line, so cutting one character leaves the reply open,
    // and the flood lines read as more of its data.
    flooding_ = true;
    flood_unit_ = WireEncoder::checkedLine("FLOD:0123456789012345678901234567890123456789;");
    return answer.substr(0, answer.size() - 1);
}

// The 24-bit clock wraps to 0 after 16777215, about every 4.7 hours, so a later timestamp can be
// the smaller one.
long EmulatedSensor::clock(long elapsed_ms) const {
    return (clock_offset_ + elapsed_ms) & 0xffffff;
}

// Replaces the room in every scan until clearFixedScan(). The lists may have any length, because
// measure() fits its copies to one revolution.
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

// Two upper-case hex digits, so 14 gives "0E". The mask keeps the text to two characters, which is
// all the buffer holds beside its NUL.
std::string EmulatedSensor::statusText(int status) const {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(status & 0xff));
    return text;
}

// Has to be the last step of a reply: bytes are lost after the checksums were made, as on a bad
// line. Each byte, LFs included, is dropped on its own chance. At rate 0 no random numbers are
// drawn.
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

// Only the status line gets its checksum here; lines must already carry their own checksums and
// LFs. The closing LF forms the empty line that ends a reply.
std::string EmulatedSensor::answer(const std::string& echo, int status, const std::string& lines) {
    return finish(WireEncoder::plainLine(echo) + WireEncoder::checkedLine(statusText(status)) +
                  lines + "\n");
}

// Expects the kind, first step (4 digits), last step (4) and cluster (2), plus skips (1) and count
// (2) for streams: 12 or 15 characters. The first bad field decides the status, and request is
// then only partly filled, so callers must use it only after Ok.
int EmulatedSensor::parseRequest(const std::string& command, Request& request) const {
    const std::string kind = command.substr(0, 2);
    const bool single = kind == "GD" || kind == "GS";
    if (command.size() != (single ? 12u : 15u)) {
        return BadCommand;
    }
    request = Request();
    request.echo = command;
    request.chars = (kind == "GS" || kind == "MS") ? 2 : 3;
    // Any step of the revolution is accepted, even outside the model's first_step and last_step.
    // The limit also keeps later indexing by step inside a revolution of values.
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
    // "FF" in place of the cluster asks for range and intensity pairs, one per two steps. It has
    // to be tested before readDigits(), which would refuse the letters.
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
        // Cluster "00" means 1; a 0 would keep the loop in encodeScan() from moving on.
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

// The measured values of every step of a revolution: the fixed scan, or the
// room.
void EmulatedSensor::measure(std::vector<long>& ranges, std::vector<long>& intensities) const {
    if (!fixed_) {
        scene_.measure(scan_number_, ranges, intensities);
        return;
    }
    const std::size_t steps = static_cast<std::size_t>(model_.steps_per_revolution);
    ranges = fixed_ranges_;
    intensities = fixed_intensities_;
    // Short lists are filled up with 0 and long ones cut, so every step that parseRequest()
    // accepts has a value.
    ranges.resize(steps, 0);
    intensities.resize(steps, 0);
}

// The step of a cluster whose value the sensor reports: the nearest valid
// echo, and only when none is valid, the smallest error code.
int EmulatedSensor::clusterPick(const std::vector<long>& ranges, int begin, int end) const {
    auto at = [&ranges](int step) { return ranges[static_cast<std::size_t>(step)]; };
    // begin and end are both included. With limits of 20 and 5600, the values 0, 900, 700 pick the
    // 700; of equal distances the first step wins.
    int pick = -1;
    for (int step = begin; step <= end; ++step) {
        if (validRange(model_, at(step)) && (pick < 0 || at(step) < at(pick))) {
            pick = step;
        }
    }
    if (pick >= 0) {
        return pick;
    }
    pick = begin;
    for (int step = begin; step <= end; ++step) {
        if (at(step) < at(pick)) {
            pick = step;
        }
    }
    return pick;
}

// The request's values as characters, one value (or pair) per cluster; what
// was sent is kept, by step, for lastRanges() and lastIntensities().
std::string EmulatedSensor::encodeScan(const Request& request, const std::vector<long>& ranges,
                                       const std::vector<long>& intensities) {
    // A character carries 6 bits, so 2 characters reach 4095 and 3 reach 262143. Larger values are
    // clipped to that.
    const long largest = (1L << (6 * request.chars)) - 1;
    const std::size_t size = static_cast<std::size_t>(request.last) + 1;
    // Both lists are indexed by the absolute step, so the steps before the first requested one
    // stay 0. Without intensities in the request their list is empty.
    last_ranges_.assign(size, 0);
    last_intensities_.assign(request.intensity ? size : 0, 0);
    std::string encoded;
    for (int begin = request.first; begin <= request.last; begin += request.cluster) {
        // The last cluster may be shorter: steps 0 to 10 with cluster 4 give 0-3, 4-7 and 8-10.
        const int end = std::min(request.last, begin + request.cluster - 1);
        const std::size_t pick = static_cast<std::size_t>(clusterPick(ranges, begin, end));
        const long range = std::min(largest, ranges[pick]);
        // Taken from the step that gave the range, not from the strongest step of the cluster, so
        // that both belong to one echo.
        const long intensity = std::min(largest, intensities[pick]);
        encoded += WireEncoder::encode(range, request.chars);
        if (request.intensity) {
            encoded += WireEncoder::encode(intensity, request.chars);
        }
        // Every step of the cluster gets the value that was sent for it, not its own measurement.
        for (int step = begin; step <= end; ++step) {
            last_ranges_[static_cast<std::size_t>(step)] = range;
            if (request.intensity) {
                last_intensities_[static_cast<std::size_t>(step)] = intensity;
            }
        }
    }
    return encoded;
}

// text, its checksum (wrong with the checksum error rate) and LF.
std::string EmulatedSensor::checkedData(const std::string& text) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    char sum = WireEncoder::checksum(text);
    if (checksum_errors_ > 0 && unit(faults_) < checksum_errors_) {
        // The shift is 1 to 63 within 64 possible characters, so it never lands on the right
        // checksum again.
        sum =
            static_cast<char>(0x30 + ((sum - 0x30 + 1 + static_cast<int>(faults_() % 63)) & 0x3f));
        // Only marks the reply; scanReply() clears the mark before the first line and counts it
        // after the last, so several broken lines count once.
        checksum_broken_ = true;
    }
    return text + sum + '\n';
}

// Builds one scan reply for both single and stream scans. The values are recorded and encoded
// first and damaged afterwards, so lastRanges() and lastIntensities() keep what was measured for
// the reply, whatever the fault did to it.
std::string EmulatedSensor::scanReply(const Request& request, const std::string& echo, int status,
                                      long elapsed_ms) {
    std::vector<long> ranges, intensities;
    measure(ranges, intensities);
    std::string encoded = encodeScan(request, ranges, intensities);
    last_timestamp_ = clock(elapsed_ms);
    ++scans_;

    // Drawn before any line is built, because checkedData() takes its numbers from the same
    // generator.
    const Damage damage = nextDamage();
    checksum_broken_ = false;
    std::string echo_text = echo;
    damageEcho(damage, echo_text);
    damageValues(damage, request.chars, encoded);
    // The timestamp line can get a random checksum error, but ChecksumFirst does not touch it:
    // that kind counts from the first line of values.
    std::string lines = checkedData(WireEncoder::encode(last_timestamp_, 4));
    lines += dataLines(damage, encoded);
    const std::string status_text = damage == Damage::StatusLetters ? "0X" : statusText(status);
    std::string reply =
        WireEncoder::plainLine(echo_text) + WireEncoder::checkedLine(status_text) + lines;
    if (damage == Damage::CutOff) {
        // The silence is only noted here; the caller fetches it with takeHoldMsec().
        hold_ms_ = 300;
    } else {
        reply += "\n";
    }
    damage_counts_.by_kind[static_cast<int>(damage)] += damage != Damage::None ? 1 : 0;
    damage_counts_.checksum_error_replies += checksum_broken_ ? 1 : 0;
    damage_counts_.replies += (damage != Damage::None || checksum_broken_) ? 1 : 0;
    return finish(reply);
}

// Does not compare stream_.due with the time: a call on an active stream makes a scan at once, so
// the pacing is up to the caller.
std::string EmulatedSensor::nextStreamScan(long elapsed_ms) {
    if (!stream_.active) {
        return {};
    }
    const Request& request = stream_.request;
    std::string echo = request.echo;
    if (request.count > 0) {
        char count[12];
        // The echo tells how many scans follow this one: a count of 3 sends 02, 01, 00. An endless
        // stream keeps its 00.
        std::snprintf(count, sizeof count, "%02d", std::max(0, stream_.remaining - 1));
        echo.replace(13, 2, count);
    }
    const std::string reply = scanReply(request, echo, ScanData, elapsed_ms);
    // With 2 skips, every third revolution is sent.
    scan_number_ += request.skips + 1;

    const long step = periodMsec() * (request.skips + 1);
    stream_.due += step;
    if (stream_.due <= elapsed_ms) {
        // Behind (the host did not take the data): stay on the revolution grid.
        stream_.due += ((elapsed_ms - stream_.due) / step + 1) * step;
    }
    // For an endless stream the first test fails, so remaining is not counted down.
    if (request.count > 0 && --stream_.remaining <= 0) {
        stream_.active = false;
    }
    return reply;
}

std::string EmulatedSensor::handleCommand(const std::string& command, long elapsed_ms) {
    // The old protocol replies without checksums and knows one command, the switch to 2.0, which
    // "1.1-only" refuses as well.
    if (old_protocol_) {
        if (command == "TAVO2.0" && options_.protocol != "1.1-only") {
            old_protocol_ = false;
            return finish(command + "\n0\n\n");
        }
        return finish(command + "\nE\n\n");
    }
    // This stands before the table, so even QT and a second TM0 are refused until TM2 ends the
    // mode.
    if (timestamp_mode_ && command != "TM1" && command != "TM2") {
        return answer(command, InTimestampMode);
    }
    if (flooding_ && options_.flood == "MD" && command == "QT") {
        return {};  // a flood of acknowledgements does not hear the stop
    }
    using Handler = std::string (EmulatedSensor::*)(const std::string&, long);
    struct Entry {
        const char* name;
        bool whole;  // the whole command, else its first two characters
        Handler handler;
    };
    static const Entry commands[] = {
        {"QT", true, &EmulatedSensor::stopStream},
        {"BM", true, &EmulatedSensor::switchLaserOn},
        {"TM0", true, &EmulatedSensor::enterTimestampMode},
        {"TM1", true, &EmulatedSensor::timestampReply},
        {"TM2", true, &EmulatedSensor::leaveTimestampMode},
        {"TAVO2.0", true, &EmulatedSensor::protocolReply},
        {"VV", true, &EmulatedSensor::versionReply},
        {"PP", true, &EmulatedSensor::parameterReply},
        {"SS", false, &EmulatedSensor::changeRate},
        {"GD", false, &EmulatedSensor::singleScan},
        {"GS", false, &EmulatedSensor::singleScan},
        {"MD", false, &EmulatedSensor::startStream},
        {"MS", false, &EmulatedSensor::startStream},
        {"ME", false, &EmulatedSensor::startStream},
    };
    for (const Entry& entry : commands) {
        // A whole command must match exactly, so "QT1" is a bad command. The others match by two
        // letters, and their handlers check the length.
        if (entry.whole ? command == entry.name : command.compare(0, 2, entry.name) == 0) {
            return (this->*entry.handler)(command, elapsed_ms);
        }
    }
    return answer(command, BadCommand);
}

std::string EmulatedSensor::stopStream(const std::string& command, long) {
    stream_.active = false;
    laser_ = false;
    // Remembered before it is set, so that only the first QT can start a flood.
    const bool first = !first_qt_seen_;
    first_qt_seen_ = true;
    const std::string reply = answer(command, Ok);
    return (first && options_.flood == "QT") ? floodAfter(reply) : reply;
}

std::string EmulatedSensor::switchLaserOn(const std::string& command, long) {
    laser_ = true;
    return answer(command, Ok);
}

// Stops the stream and the laser too, so after TM2 a single scan needs BM again.
std::string EmulatedSensor::enterTimestampMode(const std::string& command, long) {
    stream_.active = false;
    laser_ = false;
    timestamp_mode_ = true;
    return answer(command, Ok);
}

// Four characters of 6 bits hold exactly the 24 bits of the clock.
std::string EmulatedSensor::timestampReply(const std::string& command, long elapsed_ms) {
    if (!timestamp_mode_) {
        return answer(command, NotInTimestampMode);
    }
    return answer(command, Ok, WireEncoder::checkedLine(WireEncoder::encode(clock(elapsed_ms), 4)));
}

// Replies Ok outside the timestamp mode as well, and turns the laser off in either case.
std::string EmulatedSensor::leaveTimestampMode(const std::string& command, long) {
    timestamp_mode_ = false;
    laser_ = false;
    return answer(command, Ok);
}

std::string EmulatedSensor::protocolReply(const std::string& command, long) {
    return answer(command, Ok);
}

std::string EmulatedSensor::versionReply(const std::string& command, long) {
    char serial[16];
    // The remainder keeps seven digits at most: seed 12345678 gives "E2345678", and 42 gives
    // "E0000042".
    std::snprintf(serial, sizeof serial, "E%07u", options_.seed % 10000000u);
    const std::string lines =
        WireEncoder::checkedLine(std::string("MAKR:") + maker + ";") +
        WireEncoder::checkedLine("PROD:" + model_.name + " laser range sensor;") +
        WireEncoder::checkedLine("FIRM:2.1.0;") + WireEncoder::checkedLine("PROT:TAVO 2.0;") +
        WireEncoder::checkedLine(std::string("SERN:") + serial + ";");
    const std::string reply = answer(command, Ok, lines);
    return options_.flood == "VV" ? floodAfter(reply) : reply;
}

std::string EmulatedSensor::parameterReply(const std::string& command, long) {
    // A replacement changes only what is reported, while scans still follow the model. If a tag is
    // listed twice, the last one wins.
    auto field = [this](const char* tag, long value) {
        for (const auto& replaced : options_.pp_fields) {
            if (replaced.first == tag) {
                value = replaced.second;
            }
        }
        return WireEncoder::checkedLine(std::string(tag) + ":" + std::to_string(value) + ";");
    };
    // RATE includes a scan_rpm option but not the slowdown, so a slowed sensor still reports its
    // nominal speed.
    const std::string lines = WireEncoder::checkedLine("TYPE:" + model_.name + "(" + maker + ");") +
                              field("RMIN", model_.min_distance) +
                              field("RMAX", model_.max_distance) +
                              field("RESO", model_.steps_per_revolution) +
                              field("STRT", model_.first_step) + field("STOP", model_.last_step) +
                              field("FRNT", model_.front_step) + field("RATE", scanRpm());
    const std::string reply = answer(command, Ok, lines);
    return options_.flood == "PP" ? floodAfter(reply) : reply;
}

std::string EmulatedSensor::changeRate(const std::string& command, long) {
    int rate = 0;
    // The rate has six digits with leading zeros, as in "SS019200". A refused command leaves rate_
    // as it was.
    if (command.size() != 8 || !readDigits(command, 2, 6, rate) ||
        (rate != 19200 && rate != 38400 && rate != 57600 && rate != 115200)) {
        return answer(command, BadRate);
    }
    const std::string reply = answer(command, Ok);
    rate_ = rate;
    return reply;
}

std::string EmulatedSensor::singleScan(const std::string& command, long elapsed_ms) {
    Request request;
    int status = parseRequest(command, request);
    if (status == Ok && !laser_) {
        status = LaserIsOff;  // a well-formed request meets the laser's state
    }
    if (status != Ok) {
        return answer(command, status);
    }
    const std::string reply = scanReply(request, command, Ok, elapsed_ms);
    // Moves the scene on by one revolution, so that the next scan is a new measurement.
    ++scan_number_;
    return reply;
}

std::string EmulatedSensor::startStream(const std::string& command, long elapsed_ms) {
    Request request;
    // Checked before anything changes, so a bad request leaves a running stream alone, while a
    // good one replaces it. Unlike a single scan, a stream turns the laser on by itself.
    const int status = parseRequest(command, request);
    if (status != Ok) {
        return answer(command, status);
    }
    laser_ = true;
    stream_.active = true;
    stream_.request = request;
    stream_.remaining = request.count;
    // The first scan comes one revolution after the command, or at once when unpaced.
    stream_.due = options_.unpaced ? elapsed_ms : elapsed_ms + periodMsec();
    const std::string ack = answer(command, Ok);
    if (options_.flood == "MD") {
        // Acknowledges for ever instead of streaming.
        stream_.active = false;
        // Each flood unit is a complete reply, its empty line included, with whatever bytes
        // finish() dropped from this one.
        flooding_ = true;
        flood_unit_ = ack;
    }
    return ack;
}

}  // namespace pyxemu
