#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Damage.h"

#include "Scene.h"
#include "SensorEmulator.h"
#include "SensorModel.h"

namespace pyxemu {

/// The sensor's protocol engine, free of any I/O: commands in, reply bytes
/// out, scans of a running stream on demand. Time is passed in as the
/// milliseconds since power-up, so tests can drive it with virtual time.
/// Not thread-safe: SensorEmulator serialises every call.
class EmulatedSensor {
public:
    EmulatedSensor(const EmulatorOptions& options, const SensorModel& model);

    /// Answers one command (without its CR) received at elapsed_ms. A
    /// rate change (SS) takes effect after this answer: rate() then gives
    /// the new rate while the answer still has to go out at the old one.
    std::string handleCommand(const std::string& command, long elapsed_ms);

    /// True while a stream request has scans to send.
    bool streaming() const { return stream_.active; }
    /// When the next stream scan is due (elapsed ms); meaningless unless streaming().
    long nextScanDue() const { return stream_.due; }
    /// The next scan reply of the running stream, taken at elapsed_ms;
    /// advances the stream (and ends it after its last counted scan).
    std::string nextStreamScan(long elapsed_ms);

    long rate() const { return rate_; }
    bool laserOn() const { return laser_; }
    /// The 24-bit millisecond clock at elapsed_ms.
    long clock(long elapsed_ms) const;
    const SensorModel& model() const { return model_; }

    void setChecksumErrorRate(double rate) { checksum_errors_ = rate; }
    void setDropByteRate(double rate) { drop_bytes_ = rate; }
    /// As SensorEmulator::setDamage() and damageNextScans().
    void setDamage(Damage kind, double rate);
    void damageNextScans(Damage kind, int count);
    /// [ms] of silence the line should keep after the reply last produced (a
    /// reply cut off); 0 when none. Taking it clears it.
    long takeHoldMsec();

    /// True while the sensor floods the line (EmulatorOptions::flood).
    bool flooding() const { return flooding_; }
    /// The next stretch of the flood (a few kilobytes).
    std::string floodChunk();
    /// The host went away: the flood stops.
    void endFlood() { flooding_ = false; }
    /// The time between two revolutions [ms], as the motor really turns.
    long periodMsec() const;
    /// The motor speed PP reports [rpm].
    int scanRpm() const;
    /// Replaces the room by fixed values, indexed by step (missing steps read
    /// 0); intensities may be empty (all 0). No noise is added.
    void setFixedScan(const std::vector<long>& ranges, const std::vector<long>& intensities);
    void clearFixedScan();

    int scansSent() const { return scans_; }
    /// What scanReply() damaged since construction.
    const DamageCounts& damageCounts() const { return damage_counts_; }
    const std::vector<long>& lastRanges() const { return last_ranges_; }
    const std::vector<long>& lastIntensities() const { return last_intensities_; }
    long lastTimestamp() const { return last_timestamp_; }

    /// Status codes of refused commands (two hexadecimal characters on the
    /// wire). Scan-request codes use decimal digits only, so a host that
    /// reads the status of a scan reply as a decimal number still sees them.
    enum Status {
        Ok = 0x00,
        BadFirstStep = 0x01,
        BadLastStep = 0x02,
        BadCluster = 0x03,
        BadSkips = 0x04,
        BadCount = 0x05,
        FirstAfterLast = 0x06,
        BadCommand = 0x07,
        BadRate = 0x08,
        NotInTimestampMode = 0x09,
        LaserIsOff = 0x10,
        NoIntensity = 0x11,
        InTimestampMode = 0x0E,
        ScanData = 0x99
    };

private:
    struct Request {
        std::string echo;  // the request as received
        int first = 0, last = 0, cluster = 1;
        bool intensity = false;
        int chars = 3;
        int skips = 0, count = 0;
    };
    struct Stream {
        bool active = false;
        Request request;
        int remaining = 0;  // counted streams: scans still to send
        long due = 0;
    };

    std::string answer(const std::string& echo, int status, const std::string& lines = {});
    int parseRequest(const std::string& command, Request& request) const;
    // The command handlers: each answers one command (without its CR)
    // received at elapsed_ms.
    std::string stopStream(const std::string& command, long elapsed_ms);
    std::string switchLaserOn(const std::string& command, long elapsed_ms);
    std::string enterTimestampMode(const std::string& command, long elapsed_ms);
    std::string timestampReply(const std::string& command, long elapsed_ms);
    std::string leaveTimestampMode(const std::string& command, long elapsed_ms);
    std::string protocolReply(const std::string& command, long elapsed_ms);
    std::string versionReply(const std::string& command, long elapsed_ms);
    std::string parameterReply(const std::string& command, long elapsed_ms);
    std::string changeRate(const std::string& command, long elapsed_ms);
    std::string singleScan(const std::string& command, long elapsed_ms);
    std::string startStream(const std::string& command, long elapsed_ms);

    // A scan reply to request, with this echo and status, and its steps.
    std::string scanReply(const Request& request, const std::string& echo, int status,
                          long elapsed_ms);
    void measure(std::vector<long>& ranges, std::vector<long>& intensities) const;
    int clusterPick(const std::vector<long>& ranges, int begin, int end) const;
    std::string encodeScan(const Request& request, const std::vector<long>& ranges,
                           const std::vector<long>& intensities);
    std::string checkedData(const std::string& text);
    std::string finish(std::string bytes);
    std::string statusText(int status) const;
    Damage nextDamage();
    static void damageEcho(Damage kind, std::string& echo);
    static void damageValues(Damage kind, int chars, std::string& encoded);
    std::string dataLines(Damage kind, const std::string& encoded);
    std::string floodAfter(const std::string& answer);

    EmulatorOptions options_;
    const SensorModel& model_;
    Scene scene_;
    std::mt19937 faults_;
    long clock_offset_;
    long rate_;
    bool old_protocol_;
    bool laser_ = false;
    bool timestamp_mode_;
    double checksum_errors_, drop_bytes_;
    std::vector<std::pair<Damage, double>> damage_;
    Damage forced_damage_ = Damage::None;
    int forced_count_ = 0;
    long hold_ms_ = 0;
    bool flooding_ = false;
    bool first_qt_seen_ = false;
    std::string flood_unit_;
    Stream stream_;
    long scan_number_ = 0;  // scans measured, drives the scene
    bool fixed_ = false;
    std::vector<long> fixed_ranges_, fixed_intensities_;
    int scans_ = 0;
    DamageCounts damage_counts_;
    bool checksum_broken_ = false;  // checkedData() broke one in this reply
    std::vector<long> last_ranges_, last_intensities_;
    long last_timestamp_ = 0;
};

}  // namespace pyxemu
