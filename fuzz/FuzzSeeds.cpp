// Writes the seed corpora of the harnesses: the emulator's own replies for
// the protocol handler, a few registry trees, a few ring-buffer sequences.
//
// Usage: fuzz_seeds <corpus folder>   (creates <folder>/<harness>/<seed>)
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Damage.h"
#include "EmulatedSensor.h"
#include "SensorEmulator.h"
#include "SensorModel.h"
#ifdef PYX_FUZZ_PLAYLOG
#include <iterator>

#include "monitor/MonitorDataHandler.h"
#endif

namespace {

std::string root;

void write(const std::string& harness, const std::string& name, const std::string& bytes) {
    const std::string dir = root + "/" + harness;
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// op and param select the handler operation (see FuzzTavo.cpp).
std::string tavo(char op, char param, const std::string& wire) {
    return std::string{op, param} + wire;
}

void tavoSeeds(const std::string& model_name, const std::string& tag) {
    pyxemu::EmulatorOptions options;
    options.model = model_name;
    options.seed = 7;
    const pyxemu::SensorModel& model = *pyxemu::SensorModel::find(model_name);
    pyxemu::EmulatedSensor sensor(options, model);
    long t = 0;
    const auto reply = [&](const std::string& command) {
        t += 5;
        return sensor.handleCommand(command, t);
    };
    char range[32];
    std::snprintf(range, sizeof range, "%04d%04d", model.first_step, model.last_step);

    write("fuzz_tavo", tag + "-qt", tavo(0, 0, reply("QT")));
    write("fuzz_tavo", tag + "-vv", tavo(0, 2, reply("VV")));
    write("fuzz_tavo", tag + "-pp", tavo(2, 0, reply("PP")));
    write("fuzz_tavo", tag + "-connect", tavo(1, 0, reply("QT")));
    write("fuzz_tavo", tag + "-connect-ss", tavo(1, 3, reply("QT") + reply("SS057600")));
    reply("BM");
    write("fuzz_tavo", tag + "-gd", tavo(3, 0, reply(std::string("GD") + range + "01")));
    write("fuzz_tavo", tag + "-gs", tavo(3, 0, reply(std::string("GS") + range + "03")));
    std::string stream = reply(std::string("MD") + range + "00003");
    for (int i = 0; i < 3 && sensor.streaming(); ++i) {
        t += model.periodMsec();
        stream += sensor.nextStreamScan(t);
    }
    write("fuzz_tavo", tag + "-md", tavo(3, 0, stream));
    write("fuzz_tavo", tag + "-readline", tavo(4, 80, stream.substr(0, 2000)));
    write("fuzz_tavo", tag + "-skip", tavo(5, 1, stream.substr(0, 300) + "\x01" + "tail"));
    const std::string me_request = std::string("ME") + range + "01002";
    const std::string me = reply(me_request);
    std::string me_stream = me;
    for (int i = 0; i < 2 && sensor.streaming(); ++i) {
        t += model.periodMsec();
        me_stream += sensor.nextStreamScan(t);
    }
    write("fuzz_tavo", tag + "-me", tavo(3, 0, me_stream));
    // A stream stopped by QT, with a silence inside a reply.
    std::string stopped = reply(std::string("MD") + range + "01000");
    t += model.periodMsec();
    const std::string scan = sensor.nextStreamScan(t);
    stopped += scan.substr(0, scan.size() / 2) + "\x01" + scan.substr(scan.size() / 2);
    stopped += reply("QT");
    write("fuzz_tavo", tag + "-md-qt", tavo(3, 0, stopped));
    write("fuzz_tavo", tag + "-tm1", tavo(0, 4, reply("TM0") + reply("TM1") + reply("TM2")));

    // A whole session: probe, parameters, clock, version, scans.
    pyxemu::EmulatedSensor fresh(options, model);
    long u = 0;
    std::string session;
    for (const char* command : {"QT", "PP", "TM1", "VV", "BM"}) {
        u += 5;
        session += fresh.handleCommand(command, u);
    }
    u += 5;
    session += fresh.handleCommand(std::string("MD") + range + "00002", u);
    for (int i = 0; i < 2 && fresh.streaming(); ++i) {
        u += model.periodMsec();
        session += fresh.nextStreamScan(u);
    }
    write("fuzz_tavo", tag + "-session", tavo(6, 0, session));

    // The controller: probe, parameters, then a stream with one damaged
    // scan (a data line's checksum changed) between two whole ones.
    pyxemu::EmulatedSensor ctrl_sensor(options, model);
    long v = 0;
    std::string ctrl = ctrl_sensor.handleCommand("QT", ++v);
    ctrl += ctrl_sensor.handleCommand("PP", ++v);
    ctrl += ctrl_sensor.handleCommand(std::string("MD") + range + "00000", ++v);
    for (int i = 0; i < 3 && ctrl_sensor.streaming(); ++i) {
        v += model.periodMsec();
        std::string scan = ctrl_sensor.nextStreamScan(v);
        if (i == 1) {
            const std::size_t line_end = scan.find('\n', scan.find('\n', 30) + 1);
            scan[line_end - 1] = scan[line_end - 1] == '0' ? '1' : '0';
        }
        ctrl += scan;
    }
    write("fuzz_tavo", tag + "-ctrl", tavo(7, 2, ctrl));

    // Each kind of damage in the middle one of three scans of a stream, read
    // against the request (the harness's request 2 is MD, cluster 1, endless,
    // over the whole measuring area).
    for (int k = 1; k <= static_cast<int>(pyxemu::Damage::CutOff); ++k) {
        const auto kind = static_cast<pyxemu::Damage>(k);
        pyxemu::EmulatedSensor damaged(options, model);
        long w = 0;
        std::string wire = damaged.handleCommand(std::string("MD") + range + "01000", ++w);
        for (int i = 0; i < 3 && damaged.streaming(); ++i) {
            w += model.periodMsec();
            if (i == 1) {
                damaged.damageNextScans(kind, 1);
            }
            wire += damaged.nextStreamScan(w);
        }
        write("fuzz_tavo", tag + "-damage-" + pyxemu::damageName(kind), tavo(3, 2, wire));
    }
    // A flood of well-formed lines after the version command's echo and status.
    pyxemu::EmulatorOptions flooding = options;
    flooding.flood = "VV";
    pyxemu::EmulatedSensor flood(flooding, model);
    std::string wire = flood.handleCommand("VV", 1);
    wire += flood.floodChunk();
    write("fuzz_tavo", tag + "-flood-vv", tavo(0, 2, wire));
}

void tavoOldProtocol() {
    pyxemu::EmulatorOptions options;
    options.protocol = "1.1";
    pyxemu::EmulatedSensor sensor(options, *pyxemu::SensorModel::find("PYX-K7QB"));
    std::string wire = sensor.handleCommand("QT", 1);
    wire += sensor.handleCommand("TAVO2.0", 2);
    write("fuzz_tavo", "tavo11-connect", tavo(1, 0, wire));
    options.protocol = "2.0";
    options.timestamp_mode = true;
    pyxemu::EmulatedSensor stamped(options, *pyxemu::SensorModel::find("PYX-K7QB"));
    wire = stamped.handleCommand("QT", 1);
    wire += stamped.handleCommand("TM2", 2);
    write("fuzz_tavo", "timestamp-connect", tavo(1, 0, wire));
}

void portSeeds() {
    const std::string serial = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB";
    write("fuzz_portscan", "two-ports",
          "V" + serial + "\t\\Device\\Serial0\tCOM1\n" + "V" + serial +
              "\t\\Device\\USBSER000\tCOM5\n" + "V" + usb +
              "\\VID_15D1&PID_0000\\6&1\tFriendlyName\tPYX Series USB Device Driver (COM5)\n");
    write("fuzz_portscan", "second-driver",
          "V" + serial + "\tA\tCOM3\n" + "V" + serial + "\tB\tCOM10\n" + "V" + serial +
              "\tC\tCOM3\n" + "V" + usb +
              "\\X\\Y\\Z\tFriendlyName\tPYX-N4T8 USB Device Driver (COM10)\n" + "K" + usb +
              "\\Empty\n" + "R" + usb + "\\X\tRaw\tPYX Series USB Device Driver (COM1\n");
    write("fuzz_portscan", "none", "K" + serial + "\n");
}

void ringSeeds() {
    // put 20, get 10, put 63 (wraps and grows), ungetc, get all, clear.
    std::string ops;
    ops += static_cast<char>(20 << 2);
    ops += std::string(20, 'a');
    ops += static_cast<char>((10 << 2) | 1);
    ops += static_cast<char>(31 << 2);
    ops += std::string(31, 'b');
    ops += static_cast<char>(2);
    ops += 'c';
    ops += static_cast<char>(0x80 | (5 << 2));
    ops += static_cast<char>((31 << 2) | 1);
    ops += static_cast<char>(3);
    write("fuzz_ringbuffer", "wrap-grow", ops);
}

#ifdef PYX_FUZZ_PLAYLOG
// A log as the monitored connection and controller write it: every fetch
// kind in turn, with the emulator's replies as the bytes received.
void playlogSeeds() {
    pyxemu::EmulatorOptions options;
    options.model = "ZOL-M2RC";
    pyxemu::EmulatedSensor sensor(options, *pyxemu::SensorModel::find("ZOL-M2RC"));
    const std::string qt = sensor.handleCommand("QT", 1);
    sensor.handleCommand("BM", 2);
    const std::string gd = sensor.handleCommand("GD0000108001", 3);
    const std::string path = root + "/playlog.tmp";
    {
        vlo::MonitorDataHandler log(path, vlo::RecordMode);
        bool ok = true;
        log.fetch(ok);
        log.fetch("QT\r", 3, "send()");
        log.fetch(const_cast<char*>(qt.data()), static_cast<int>(qt.size()), "recv()");
        log.fetch(const_cast<char*>(gd.data()), static_cast<int>(gd.size()), "recv()");
        log.fetch(static_cast<char*>(nullptr), -1, "recv()");
        int i = -42;
        short h = -7;
        unsigned int u = 4000000000u;
        long l = 1234567;
        std::string text = "ZOL-M2RC(Quorvi LTD.)";
        log.fetch(i);
        log.fetch(h);
        log.fetch(u);
        log.fetch(l);
        log.fetch(text);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // Kinds: bool, sent, received (capacity 31 * 256), received, received
    // (capacity 0), int, short, unsigned, long, text.
    const std::string kinds = {
        2, 1, static_cast<char>(31 << 3), static_cast<char>(31 << 3), 0, 3, 4, 5, 6, 7};
    write("fuzz_playlog", "record-every-kind",
          std::string(1, static_cast<char>(kinds.size())) + kinds + file);
    write("fuzz_playlog", "text-only", std::string("\x01\x07") + "0,21\nZOL-M2RC(Quorvi LTD.)\n");
    // The received bytes as the monitored connection replays them: chunks,
    // records of one byte (as older recordings hold), a recorded silence;
    // line reads, single bytes, a push-back and a clear.
    const std::string reads = {2, 81, 81, 11, 21, 81, 14, 81, 81, 81};
    write("fuzz_playlog", "chunks-and-bytes",
          std::string(1, static_cast<char>(reads.size())) + reads +
              "5,1\n1\n6,6 # recv()\nAB\nCD\n\n6,1 # recv()\nE\n6,1 # recv()\n\n\n"
              "7,4 # recv()\nGH\nI\n8,0 # recv()\n\n9,3 # recv()\nK\r\n\n");
    // The limits: a tick no run can have after a plausible one, a header
    // line far beyond its 256 bytes, a number without end.
    write("fuzz_playlog", "huge-tick",
          std::string("\x02\x02\x03") + "1214,1\n1\n2147483647,1\n1\n1300,2\n42\n");
    write(
        "fuzz_playlog", "long-header",
        std::string("\x02\x02\x01") + "1214,1\n1\n1215,3 # " + std::string(1000, 's') + "\nQT\r\n");
    write("fuzz_playlog", "endless-number",
          std::string("\x01\x06") + "0,5\n" + std::string(100, ' ') + std::string(100, '9') + "\n");
}

// Connection logs of recorded viewer sessions, as mConnection writes them:
// the results of connect and setBaudrate, each command sent, its answer in
// received records of a few bytes (and a timeout between two of them).
class SessionLog {
public:
    explicit SessionLog(const std::string& model)
        : options_(withModel(model)), sensor_(options_, *pyxemu::SensorModel::find(model)) {}

    void result(const std::string& value) { record(value.size(), "", value); }
    void exchange(const std::string& command) {
        record(command.size() + 1, " # send()", command + "\r");
        received(sensor_.handleCommand(command, t_ += 5));
    }
    void scans(int count, int period) {
        for (int i = 0; i < count && sensor_.streaming(); ++i) {
            received(sensor_.nextStreamScan(t_ += period));
        }
    }
    const std::string& text() const { return text_; }

private:
    static pyxemu::EmulatorOptions withModel(const std::string& model) {
        pyxemu::EmulatorOptions o;
        o.model = model;
        return o;
    }
    void record(std::size_t size, const char* comment, const std::string& payload) {
        text_ += std::to_string(1000 + t_) + "," + std::to_string(size) + comment + "\n" + payload +
                 "\n";
    }
    void received(const std::string& bytes) {
        record(0, " # recv()", "");
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            const std::string piece = bytes.substr(at, 16);
            record(piece.size(), " # recv()", piece);
        }
    }

    pyxemu::EmulatorOptions options_;
    pyxemu::EmulatedSensor sensor_;
    long t_ = 0;
    std::string text_;
};

void recordingSeeds() {
    for (const char* model : {"PYX-K7QB", "ZOL-M2RC"}) {
        SessionLog log(model);
        log.result("1");
        log.result("1");
        log.result("115200");
        log.exchange("QT");
        log.exchange("PP");
        log.result("1");
        log.exchange("TM0");
        log.exchange("TM1");
        log.exchange("TM2");
        const bool zol = std::string(model) == "ZOL-M2RC";
        log.exchange(zol ? "ME0010003002003" : "MD0044006001000");
        log.scans(3, 25);
        log.exchange("QT");
        log.exchange("BM");
        log.exchange(zol ? "GD0010003001" : "GD0044006001");
        write("fuzz_recording", std::string("session-") + model, log.text());
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    root = argv[1];
    ::mkdir(root.c_str(), 0755);
    tavoSeeds("PYX-K7QB", "k7qb");
    tavoSeeds("ZOL-M2RC", "m2rc");
    tavoOldProtocol();
    portSeeds();
    ringSeeds();
#ifdef PYX_FUZZ_PLAYLOG
    playlogSeeds();
    recordingSeeds();
#endif
    return 0;
}
