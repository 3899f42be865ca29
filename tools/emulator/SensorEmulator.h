#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Damage.h"

namespace pyxemu {

/// How an emulated sensor starts. Every field may also be changed later
/// through the matching SensorEmulator call where one exists.
struct EmulatorOptions {
    /// "PYX-K7QB", "ZOL-M2RC" or "PYX-B2".
    std::string model = "PYX-K7QB";
    /// The sensor's line speed at power-up, in bits per second.
    long baud = 115200;
    /// "2.0", "1.1" (answers with a one-character status until "TAVO2.0"), or
    /// "1.1-only" (as 1.1, and refuses "TAVO2.0" too: firmware that cannot
    /// switch).
    std::string protocol = "2.0";
    /// Values the PP reply reports in place of the model's, by field name
    /// ("RMIN", "RMAX", "RESO", "STRT", "STOP", "FRNT", "RATE"); the scans keep
    /// the model's geometry. For sensors that report odd parameters.
    std::vector<std::pair<std::string, long>> pp_fields;
    /// Send scans as fast as the line takes them instead of once per revolution.
    bool unpaced = false;
    /// Seeds the scene, the noise, the faults and the clock offset.
    unsigned seed = 1;
    /// Probability (0..1) that a data line carries a wrong checksum.
    double checksum_errors = 0;
    /// Probability (0..1) that a byte of an answer is left out.
    double drop_bytes = 0;
    /// Damage put into scan replies: each kind with its probability per reply
    /// (0..1), tried in this order; at most one kind per reply.
    std::vector<std::pair<Damage, double>> damage;
    /// Flood the line without end: "PP", "VV" or "QT" (the first QT only) send
    /// their echo and status and then well-formed data lines for ever; "MD"
    /// answers a stream request (MD, MS, ME) by repeating its acknowledgement
    /// for ever, without scans, and ignores QT. A host that closes the line
    /// ends the flood. Empty: no flood.
    std::string flood;
    /// The motor speed PP reports and the stream keeps [rpm]; 0: the model's.
    int scan_rpm = 0;
    /// The motor turns this much slower than PP reports (1.02: 2 % slower):
    /// the pace of a stream only.
    double slowdown = 1.0;
    /// After this many scans a running stream pauses for pause_msec ms, once;
    /// negative: never.
    int pause_after = -1;
    int pause_msec = 0;
    /// Stop answering anything after this many scans; negative: never.
    int stall_after = -1;
    /// Close the line after this many scans; negative: never.
    int hangup_after = -1;
    /// Already streaming endless MD scans when the host connects.
    bool start_streaming = false;
    /// Start in time-stamp mode (as after TM0).
    bool timestamp_mode = false;
    /// Print each received command on standard error.
    bool verbose = false;
    /// The clock's value at power-up (ms, taken modulo 2^24); negative: an
    /// offset drawn from the seed.
    long clock_start = -1;
};

/// A range sensor speaking the line protocol at the far end of a
/// pseudo-terminal or of a TCP connection on 127.0.0.1.
///
/// One worker thread serves the line. Every public call may run concurrently
/// with the worker and with each other, except that start, stop and the
/// destructor must not run concurrently with one another.
class SensorEmulator {
public:
    explicit SensorEmulator(const EmulatorOptions& options = {});
    /// Stops the worker and closes the line.
    ~SensorEmulator();
    SensorEmulator(const SensorEmulator&) = delete;
    SensorEmulator& operator=(const SensorEmulator&) = delete;

    /// Every start powers the sensor up afresh: rate, protocol, modes and
    /// clock as in the options, no last scan; received commands, scan counts,
    /// faults and a fixed scan carry over.
    ///
    /// Opens a new pseudo-terminal, raw and at the sensor's rate, and serves
    /// it. With a non-empty link_path, also makes a symbolic link of that
    /// name to the device (an existing link there is replaced; any other
    /// file makes the start fail). Stops a running line first. False on
    /// failure, with the reason in what(). Nothing is streamed before a host
    /// has the device open.
    bool startPty(const std::string& link_path = "");
    /// Listens on 127.0.0.1:port (0: any free port, see tcpPort()) and serves
    /// one client at a time (a second one is closed at once). The sensor
    /// keeps its state from one client to the next. Stops a running line first.
    bool startTcp(int port);
    /// Stops the worker and closes the line (and removes the link). Idempotent.
    void stop();

    /// The slave device of the pseudo-terminal ("/dev/pts/N"); empty when not on a pty.
    std::string devicePath() const;
    /// The listening port; 0 when not on TCP.
    int tcpPort() const;
    /// The last failure of a start, as text. Not to be called concurrently with a start.
    const char* what() const;

    // Runtime changes; each takes effect from the next line or scan.
    void setChecksumErrorRate(double rate);
    void setDropByteRate(double rate);
    /// Damage of this kind in scan replies with probability rate (0: none);
    /// replaces an earlier rate for the kind.
    void setDamage(Damage kind, double rate);
    /// The next count scan replies (single scans and stream scans) carry this
    /// damage, whatever the rates say.
    void damageNextScans(Damage kind, int count = 1);
    /// Once this many more scans have been sent (counted from this call), a
    /// running stream pauses for msec ms and then goes on at its pace, as a
    /// sensor that hangs for a moment.
    void pauseAfter(int scans, int msec);
    /// Stop answering (commands are still read and recorded) once this many
    /// more scans have been sent, counted from this call; 0 stalls at once,
    /// negative ends a stall.
    void stallAfter(int scans);
    /// Close the line once this many more scans have been sent (counted from
    /// this call), after they went out; negative: never. On a pty the master
    /// is closed (the host sees HUP/EIO) and the worker ends; on TCP the
    /// client is dropped and the port keeps listening. Fires once.
    void hangupAfter(int scans);
    /// Replaces the room by fixed values, indexed by step (steps beyond the
    /// vector read 0); intensities may be empty (all 0). No noise is added.
    void setFixedScan(const std::vector<long>& ranges, const std::vector<long>& intensities = {});
    /// Back to the room.
    void clearFixedScan();

    // Introspection.
    /// Every command received, without its CR, in order of arrival.
    std::vector<std::string> receivedCommands() const;
    /// Distances in mm of the last scan sent, one per step (index = step);
    /// a cluster's value repeated for each of its steps; steps below the
    /// request's first step are 0.
    std::vector<long> lastScanRanges() const;
    /// Intensities of the last scan sent, laid out like lastScanRanges();
    /// empty when that scan carried none.
    std::vector<long> lastScanIntensities() const;
    /// The time stamp (24-bit ms) carried by the last scan sent.
    long lastScanTimestamp() const;
    /// The sensor's clock now: milliseconds modulo 2^24.
    long sensorTime() const;
    /// The sensor's current line speed in bits per second.
    long currentBaudrate() const;
    bool laserOn() const;
    bool streaming() const;
    /// Scans sent since construction (GD/GS replies and stream replies handed
    /// to the line; not acknowledgements), over every start. The options'
    /// stall_after and hangup_after count from construction too.
    int scansSent() const;
    /// The time stamps of the scans sent (as lastScanTimestamp() gave each),
    /// in order: the last 4096 of them.
    std::vector<long> sentTimestamps() const;
    /// Waits until scansSent() >= n or timeout_ms passed; true when reached.
    bool waitForScans(int n, int timeout_ms) const;
    /// True once a hang-up fault closed the line of a pty.
    bool hungUp() const;
    /// The scan replies damaged (the --damage kinds and the checksum error
    /// rate) since construction, over every start: what a host that read
    /// every reply sent must have rejected.
    DamageCounts damageCounts() const;
    /// Bytes written to the line since construction, over every start (the
    /// dropped ones not; noise at a wrong line speed does count).
    std::uint64_t bytesWritten() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace pyxemu
