// The Foxglove WebSocket server against the official client of the protocol
// (tests/interop/foxglove-client.js on @foxglove/ws-protocol and ws): scans
// from the sensor emulator to several clients, a client that never reads,
// and clients that send what they should not.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "foxglove/EpochClock.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/LaserScanEncoder.h"
#include "sensor/PyxCtrl.h"
#include "sensor/scanGeometryOf.h"
#include "system/qt/ticks.h"

namespace {

using vlo::FoxgloveServer;

// Both are in milliseconds: how long to wait for one scan, and the upper bound for whatever
// depends on the client scripts. Only a failing test uses the second one up.
constexpr int kWait = 5000;
constexpr int kDeadline = 60000;

// One message as a pair of timestamp and payload, used both for what was published and for what a
// client recorded, so that the two lists can be compared directly.
struct Sent {
    std::uint64_t time_ns;
    std::string data;
};

// Polls cond until it holds or the deadline passes.
bool waitUntil(const std::function<bool()>& cond, int timeout_ms = kDeadline) {
    // The condition is checked before the time, so it is tried at least once even with a timeout
    // of 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True only if exactly this many clients are connected and each holds exactly this many
// subscriptions. A script's own line says what the client did; this says what the server has taken
// in, and publishing has to wait for that.
bool subscribed(const FoxgloveServer& server, std::size_t clients, std::size_t each) {
    const auto list = server.clients();
    if (list.size() != clients) {
        return false;
    }
    for (const auto& c : list) {
        if (c.subscriptions != each) {
            return false;
        }
    }
    return true;
}

// What a client wrote down, to compare with what was published.
std::vector<Sent> received(const std::string& path) {
    QFile f(QString::fromStdString(path));
    std::vector<Sent> out;
    if (!f.open(QIODevice::ReadOnly)) {
        // Not a fatal assertion, because those can't be used in a function that returns a value.
        // The empty list then fails the size check in expectSame().
        ADD_FAILURE() << "no " << path;
        return out;
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        // The timestamp is stored as a string, since a JSON number read as a double is exact only
        // up to 2^53 and nanoseconds since the epoch are beyond that.
        out.push_back({o.value("timestamp").toString().toULongLong(),
                       o.value("data").toString().toStdString()});
    }
    return out;
}

void expectSame(const std::vector<Sent>& got, const std::vector<Sent>& sent) {
    // Fatal, because the loop indexes both lists by the size of the second.
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].time_ns, sent[i].time_ns) << "message " << i;
        EXPECT_EQ(got[i].data, sent[i].data) << "message " << i;
    }
}

FoxgloveServer::Channel scanChannel() {
    return {"/scan", vlo::LaserScanEncoder::MessageEncoding, vlo::LaserScanEncoder::SchemaName,
            vlo::LaserScanEncoder::schema(), vlo::LaserScanEncoder::SchemaEncoding};
}

FoxgloveServer::Options onAnyPort() {
    FoxgloveServer::Options o;
    // Port 0 lets the system pick a free one; the tests ask server.port() for it after the start.
    o.port = 0;
    return o;
}

TEST(FoxgloveServer, EveryClientGetsEveryScanTheEmulatorSent) {
    FoxgloveServer server;
    // Channels have to be added before start(); later calls are refused, as the last test shows.
    const std::uint32_t channel = server.addChannel(scanChannel());
    FoxgloveServer::Options options = onAnyPort();
    const int count = 25;
    options.queue_limit = count;  // no drops here, however slow the clients
    ASSERT_TRUE(server.start(options)) << server.what();
    const std::string port = std::to_string(server.port());

    pyxtest::TempDir dir;
    pyxtest::NodeScript a("foxglove-client.js", {port, dir.file("a.json"), std::to_string(count)});
    pyxtest::NodeScript b("foxglove-client.js", {port, dir.file("b.json"), std::to_string(count)});
    ASSERT_TRUE(a.started()) << a.what();
    ASSERT_TRUE(b.started()) << b.what();
    ASSERT_TRUE(a.waitForLine("subscribed", kDeadline)) << a.failure();
    ASSERT_TRUE(b.waitForLine("subscribed", kDeadline)) << b.failure();
    // Without this wait the first scans could be published before the server knows of both
    // subscriptions, and the clients would miss them.
    ASSERT_TRUE(waitUntil([&] { return subscribed(server, 2, 1); }));

    pyxemu::EmulatorOptions eo;
    eo.unpaced = true;
    pyxemu::SensorEmulator emu(eo);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    vlo::PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    // Done before the capture starts, so that the timestamps of all the scans are taken after the
    // sensor's clock was set from ticks().
    ASSERT_TRUE(ctrl.syncTimestamp(vlo::ticks())) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    const vlo::SensorParameter p = ctrl.parameter();
    const vlo::LaserScanEncoder encoder(vlo::scanGeometryOf(p));
    const vlo::EpochClock clock;

    std::vector<Sent> sent;
    std::vector<long> ranges;
    long timestamp = 0;
    while (static_cast<int>(sent.size()) < count) {
        int n = ctrl.capture(ranges, &timestamp);
        // A result of 0 means that no scan is ready yet. One wait and one more try follow; if
        // there is still none, or capture() fails, the assertion ends the test.
        if (n == 0 && ctrl.waitForScan(kWait) == 1) {
            n = ctrl.capture(ranges, &timestamp);
        }
        ASSERT_GT(n, 0) << ctrl.what();
        const std::uint64_t t = clock.toEpochNs(timestamp);
        // Each scan is encoded once, and the same string is both kept and published, so the
        // clients' files can be compared byte for byte.
        sent.push_back({t, encoder.encode(t, ranges, p.first_step, p.last_step)});
        server.publish(channel, t, sent.back().data);
    }
    ctrl.stopCapture();

    // Unsubscribed clients get nothing more.
    ASSERT_TRUE(a.waitForLine("unsubscribed", kDeadline)) << a.failure();
    ASSERT_TRUE(b.waitForLine("unsubscribed", kDeadline)) << b.failure();
    // The server must have handled both unsubscriptions before the three extra messages go out;
    // otherwise they could be delivered and raise the sent count above 25.
    ASSERT_TRUE(waitUntil([&] { return subscribed(server, 2, 0); }));
    for (int i = 0; i < 3; ++i) {
        server.publish(channel, 1, "{}");
    }
    for (const auto& c : server.clients()) {
        EXPECT_EQ(c.sent, static_cast<std::uint64_t>(count));
        EXPECT_EQ(c.dropped, 0u);
        // rfind() with start 0 can match only at the beginning, so this tests the prefix; the
        // client's port after it varies.
        EXPECT_EQ(c.peer.rfind("127.0.0.1:", 0), 0u) << c.peer;
    }
    server.stop();
    // The recorded files are read only after both scripts have ended with status 0.
    EXPECT_EQ(a.finish(kDeadline), 0) << a.failure();
    EXPECT_EQ(b.finish(kDeadline), 0) << b.failure();
    expectSame(received(dir.file("a.json")), sent);
    expectSame(received(dir.file("b.json")), sent);
}

TEST(FoxgloveServer, AClientThatNeverReadsSlowsNobody) {
    FoxgloveServer server;
    const std::uint32_t channel =
        server.addChannel({"/bulk", "json", "test.Bulk", "{\"type\":\"object\"}", "jsonschema"});
    FoxgloveServer::Options options = onAnyPort();
    // Far below the 300 messages to come, so the stalled client must lose some. The reading client
    // gets everything only because the loop below holds back until fewer than 4 of its messages
    // are queued.
    options.queue_limit = 8;
    options.write_limit = 64 * 1024;
    ASSERT_TRUE(server.start(options)) << server.what();

    // 300 messages of 64 KiB: far more than the kernel buffers of a
    // connection that nobody reads take in.
    const int count = 300;
    pyxtest::TempDir dir;
    // With --stall the script brings a second connection that does not read, hence two clients in
    // the wait below.
    pyxtest::NodeScript node(
        "foxglove-client.js",
        {std::to_string(server.port()), dir.file("fast.json"), std::to_string(count), "--stall"});
    ASSERT_TRUE(node.started()) << node.what();
    ASSERT_TRUE(node.waitForLine("subscribed", kDeadline)) << node.failure();
    ASSERT_TRUE(waitUntil([&] { return subscribed(server, 2, 1); }));
    const std::uint64_t fast = server.clients()[0].id;  // the official client came first

    // Looks the client up by id, as the ids stay with their clients whatever the order of the
    // list. An id that is gone gives an empty record.
    auto stats = [&](std::uint64_t id) {
        for (const auto& c : server.clients()) {
            if (c.id == id) {
                return c;
            }
        }
        return FoxgloveServer::ClientStats{};
    };
    std::vector<Sent> sent;
    std::size_t slow_queued = 0;
    std::size_t slow_unsent = 0;
    for (int i = 0; i < count; ++i) {
        // Paced by the reading client only, so that it is expected to get
        // everything; the stalled one has no say in it.
        ASSERT_TRUE(waitUntil([&] { return stats(fast).queued < 4; })) << "message " << i;
        // 65536 letters plus a little JSON, so each message alone is larger than the write limit.
        // The number and the changing letter make a lost or swapped message visible in the
        // comparison.
        std::string payload = "{\"i\":" + std::to_string(i) + ",\"pad\":\"";
        payload.append(64 * 1024, static_cast<char>('a' + i % 26));
        payload += "\"}";
        sent.push_back({static_cast<std::uint64_t>(i) + 1, payload});
        server.publish(channel, sent.back().time_ns, payload);
        // Sampled after every publish to catch the peaks; the figures at the end alone would not
        // show that the bounds held throughout.
        for (const auto& c : server.clients()) {
            if (c.id != fast) {
                slow_queued = std::max(slow_queued, c.queued);
                slow_unsent = std::max(slow_unsent, c.unsent_bytes);
            }
        }
    }
    ASSERT_TRUE(node.waitForLine("unsubscribed", kDeadline)) << node.failure();

    const auto list = server.clients();
    ASSERT_EQ(list.size(), 2u);
    const auto& slow = list[0].id == fast ? list[1] : list[0];
    const auto& quick = list[0].id == fast ? list[0] : list[1];
    EXPECT_EQ(quick.dropped, 0u);
    EXPECT_EQ(quick.sent, static_cast<std::uint64_t>(count));
    EXPECT_GT(slow.dropped, 0u);
    EXPECT_LT(slow.sent, static_cast<std::uint64_t>(count) / 2);
    // The reading client dropped nothing, so the server's total has to equal the stalled client's
    // count.
    EXPECT_EQ(server.dropped(), slow.dropped);
    // What the stalled client ties up stays within its bounds all along,
    // for all its 2 001 subscriptions and thousand unread answers.
    std::printf(
        "stalled hostile client: at most %zu messages queued, %zu bytes unsent; %zu "
        "subscription(s), %llu sent, %llu dropped\n",
        slow_queued, slow_unsent, slow.subscriptions, static_cast<unsigned long long>(slow.sent),
        static_cast<unsigned long long>(slow.dropped));
    EXPECT_EQ(slow.subscriptions, 1u);
    EXPECT_LE(slow_queued, options.queue_limit);
    // The margin of 70 KiB is slightly more than one message, which allows for one whole message
    // on top of the limit.
    EXPECT_LE(slow_unsent, options.write_limit + 70 * 1024);

    server.stop();
    EXPECT_EQ(node.finish(kDeadline), 0) << node.failure();
    expectSame(received(dir.file("fast.json")), sent);
}

TEST(FoxgloveServer, ClientsThatMisbehaveGetAnswersAndTheServerGoesOn) {
    FoxgloveServer server;
    server.addChannel(scanChannel());
    ASSERT_TRUE(server.start(onAnyPort())) << server.what();
    // With --probe the script itself sends the bad input and judges the answers; the test sees
    // only its exit status and its final line.
    pyxtest::NodeScript node("foxglove-client.js", {std::to_string(server.port()), "--probe"});
    ASSERT_TRUE(node.started()) << node.what();
    EXPECT_EQ(node.finish(kDeadline), 0) << node.failure();
    // The newlines on both sides demand a line of its own, not the words somewhere inside a
    // failure message.
    EXPECT_NE(node.out.find("\nprobe ok\n"), std::string::npos) << node.out;
    EXPECT_TRUE(server.isRunning());
    // Polled, because the server may notice the closed connections a little after the script has
    // ended.
    EXPECT_TRUE(waitUntil([&] { return server.clients().empty(); }));
}

TEST(FoxgloveServer, StartFailuresSayWhy) {
    // Holds a port for the whole test, so that the first start() is certain to find it in use.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    FoxgloveServer server;
    FoxgloveServer::Options options;
    options.port = taken.serverPort();
    EXPECT_FALSE(server.start(options));
    const std::string reason = server.what();
    // Only the beginning is compared, as the rest of the reason comes from the system and differs
    // between machines.
    EXPECT_EQ(reason.rfind("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": ", 0),
              0u)
        << reason;
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.port(), 0);

    options.address = "nowhere";
    EXPECT_FALSE(server.start(options));
    // A second failure replaces the reason of the first.
    EXPECT_STREQ(server.what(), "not an address: nowhere");

    // The same object starts after two failures, so a failed start() must leave nothing behind
    // that blocks the next.
    ASSERT_TRUE(server.start(onAnyPort())) << server.what();
    EXPECT_NE(server.port(), 0);
    // 0 is the failure value of addChannel(), so it can't be the id of a real channel.
    EXPECT_EQ(server.addChannel(scanChannel()), 0u);
    EXPECT_STREQ(server.what(), "channels are added before the server starts");
    server.publish(1, 0, "nobody listens");  // no channel, no client: nothing happens
    server.stop();
    // Stopping a server that is already stopped must do nothing.
    server.stop();
    EXPECT_FALSE(server.isRunning());
}

}  // namespace
