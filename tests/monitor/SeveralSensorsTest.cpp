/*
 * Records three emulated sensors in one child process, replays them in a second one and compares
 * what the capture calls returned. session() is the common path: it builds one controller per
 * sensor, calls them in turn and writes each result to a text file in that sensor's folder.
 * recordSeveral() has to run first, because it creates the folders and logs that replaySeveral()
 * needs. The test then checks where the logs landed and that both text files of a sensor are
 * equal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MonitorChild.h"
#include "SensorEmulator.h"
#include "monitor/LogNameRegistry.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/MonitorSetup.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/mPyxCtrl.h"

namespace {

// Several controllers in one process, each on a setup of its own: every
// sensor records into its own folder with the layout of a single sensor's
// recording, and the recordings replay side by side, each sensor's calls
// getting its own scans back. The process-wide mode is never set.
class SeveralSensorsTest : public pyxtest::ChildFolderTest {};

constexpr int kSensors = 3;
constexpr int kCalls = 6;

// Numbering starts at 1, so folderOf(0) is "pyx_1". The path is relative: the children use it from
// their current directory, the test through file().
std::string folderOf(int k) {
    return "pyx_" + std::to_string(k + 1);
}

// Each sensor's capture calls in turn, one thread, as the viewer's session
// of sensors makes them; every scan goes into "<folder>/<session>".
void session(vlo::MonitorMode mode, const std::vector<std::string>& devices,
             const char* session_file) {
    // MonitorSetup carries raw pointers to the registry and the scheduler, so both vectors are
    // declared before the controllers. Locals are destroyed in reverse order, which ends each
    // controller before the objects it was given.
    std::vector<std::unique_ptr<vlo::LogNameRegistry>> names;
    std::vector<std::unique_ptr<vlo::PlaybackScheduler>> clocks;
    std::vector<std::unique_ptr<vlo::mPyxCtrl>> sensors;
    std::vector<std::ofstream> out;
    for (int k = 0; k < kSensors; ++k) {
        names.push_back(std::make_unique<vlo::LogNameRegistry>());
        clocks.push_back(std::make_unique<vlo::PlaybackScheduler>());
        vlo::MonitorSetup setup;
        setup.mode = mode;
        setup.log_folder = folderOf(k);
        setup.names = names.back().get();
        setup.scheduler = clocks.back().get();
        sensors.push_back(std::make_unique<vlo::mPyxCtrl>(setup));
        out.emplace_back(folderOf(k) + "/" + session_file, std::ios::binary);
        CHILD_CHECK(sensors.back()->connect(devices[k].c_str(), 115200));
    }
    std::vector<long> ranges;
    for (int call = 0; call < kCalls; ++call) {
        for (int k = 0; k < kSensors; ++k) {
            long timestamp = 0;
            const int n = sensors[k]->capture(ranges, &timestamp);
            CHILD_CHECK(n > 0);
            // The tick of the call is left out on purpose: only the count, the timestamp and the
            // values are written, so the two runs can match byte for byte.
            out[k] << n << ' ' << timestamp;
            for (long v : ranges) {
                out[k] << ' ' << v;
            }
            out[k] << '\n';
        }
    }
    for (auto& sensor : sensors) {
        sensor->disconnect();
    }
    CHILD_EQ(vlo::MonitorModeSelector::object().mode(), vlo::NormalMode);
}

void recordSeveral(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    std::vector<std::unique_ptr<pyxemu::SensorEmulator>> emulators;
    std::vector<std::string> devices;
    for (int k = 0; k < kSensors; ++k) {
        pyxemu::EmulatorOptions options;
        // The seed differs per sensor (11, 12, 13), and the test's last two comparisons depend on
        // that.
        options.seed = 11 + k;  // serial numbers E0000011, E0000012, ...
        emulators.push_back(std::make_unique<pyxemu::SensorEmulator>(options));
        if (!emulators.back()->startPty()) {
            std::fprintf(stderr, "emulator: %s\n", emulators.back()->what());
            std::exit(3);
        }
        devices.push_back(emulators.back()->devicePath());
        QDir().mkpath(QString::fromStdString(folderOf(k)));
    }
    session(vlo::RecordMode, devices, "session_record.txt");
    pyxtest::childExit();
}

void replaySeveral(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    // SIGALRM ends the child if the replay hangs for 60 seconds.
    alarm(60);
    // There is no such device, so connect() can succeed only from the recorded result.
    const std::vector<std::string> devices(kSensors, "/dev/no-such-sensor");
    session(vlo::PlayMode, devices, "session_play.txt");
    pyxtest::childExit();
}

// A file that cannot be opened gives an empty string. The test therefore rejects an empty
// recording before comparing, as two missing files would be equal.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SeveralSensorsTest, EachSensorRecordsInItsOwnFolderAndReplaysSideBySide) {
    EXPECT_CHILD_PASSES(recordSeveral(folder()));
    for (int k = 0; k < kSensors; ++k) {
        const std::string dir = folderOf(k) + "/";
        for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
            EXPECT_TRUE(QFile::exists(QString::fromStdString(file((dir + log).c_str()))))
                << dir << log;
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file((dir + "mPyxCtrl_1.log").c_str()))));
    }
    // QDir::Files leaves out directories, so the sensors' folders do not count here.
    EXPECT_TRUE(QDir(QString::fromStdString(folder())).entryList(QDir::Files).isEmpty())
        << "no log outside the sensors' folders";

    EXPECT_CHILD_PASSES(replaySeveral(folder()));
    std::vector<std::string> recorded;
    for (int k = 0; k < kSensors; ++k) {
        recorded.push_back(contents(file((folderOf(k) + "/session_record.txt").c_str())));
        ASSERT_FALSE(recorded.back().empty());
        EXPECT_EQ(contents(file((folderOf(k) + "/session_play.txt").c_str())), recorded.back())
            << folderOf(k);
    }
    // Different sensors: their scans differ, so a swapped log would show.
    EXPECT_NE(recorded[0], recorded[1]);
    EXPECT_NE(recorded[1], recorded[2]);
}

}  // namespace
