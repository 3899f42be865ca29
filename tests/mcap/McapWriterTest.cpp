// The MCAP writer, read back by the official reader from the npm registry
// (tests/interop/check-mcap.js): whole files, files cut off at many
// offsets, and the failures a user meets (a full disk, a missing folder).

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "McapCheck.h"
#include "NodeScript.h"
#include "TempDir.h"
#include "mcap/ChunkDecompression.h"
#include "mcap/McapWriter.h"

namespace {

using pyxtest::TempDir;
using vlo::McapWriter;

// Generous: the reader checks every cut of a file, under a sanitizer build.
constexpr int kDeadline = 60000;

using Message = pyxtest::McapMessage;

std::vector<Message> messagesAt(const std::vector<std::int64_t>& offsets_ms) {
    const std::uint64_t base = 1700000000000000000ull;  // 2023-11-14, in ns
    std::vector<Message> out;
    std::uint32_t seq = 0;
    for (std::int64_t ms : offsets_ms) {
        const std::uint64_t t = base + static_cast<std::uint64_t>(ms) * 1000000ull;
        out.push_back({++seq, t, t - 250000, "{\"n\":" + std::to_string(seq) + "}"});
    }
    return out;
}

std::vector<std::int64_t> every(std::int64_t step_ms, int count) {
    std::vector<std::int64_t> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(i * step_ms);
    }
    return v;
}

struct FileCase {
    const char* name;
    std::vector<Message> messages;
    McapWriter::Options options;
    int flush_every;  // 0: never
    bool close_by_destructor;
};

McapWriter::Options options(
    std::int64_t chunk_ns, std::size_t chunk_bytes = 4 << 20,
    vlo::ChunkCompression::Method compression = vlo::ChunkCompression::None) {
    McapWriter::Options o;
    o.chunk_duration_ns = chunk_ns;
    o.chunk_bytes = chunk_bytes;
    o.compression = compression;
    o.sync = false;  // the reader sees the same bytes; the disk flush is for power loss
    return o;
}

TEST(McapWriter, FilesTheOfficialReaderAccepts) {
    const std::int64_t second = 1000000000;
    std::vector<std::int64_t> jitter = every(100, 40);
    for (std::size_t i = 3; i < jitter.size(); i += 4) {
        jitter[i] -= 250;  // a host clock that steps back
    }
    const std::vector<FileCase> cases = {
        {"no messages", {}, options(second), 0, false},
        {"one message", messagesAt({0}), options(second), 0, false},
        {"ten seconds at 10 Hz in one-second chunks", messagesAt(every(100, 100)), options(second),
         0, false},
        {"a chunk per message", messagesAt(every(100, 12)), options(0), 0, false},
        {"chunks cut by size", messagesAt(every(1, 60)), options(second, 200), 0, false},
        {"log times that go back", messagesAt(jitter), options(second), 0, false},
        {"flushed while the stream stalls", messagesAt(every(30, 50)), options(second), 7, false},
        {"finished by the destructor", messagesAt(every(100, 25)), options(second), 0, true},
        {"zstd chunks", messagesAt(every(100, 100)),
         options(second, 4 << 20, vlo::ChunkCompression::Zstd), 0, false},
        {"lz4 chunks cut by size", messagesAt(every(1, 60)),
         options(second, 200, vlo::ChunkCompression::Lz4), 0, false},
        {"zstd, flushed while the stream stalls", messagesAt(every(30, 50)),
         options(second, 4 << 20, vlo::ChunkCompression::Zstd), 7, false},
    };
    TempDir dir;
    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case" + std::to_string(++n) + ".mcap");
        {
            McapWriter w;
            ASSERT_TRUE(w.open(path, c.options)) << w.what();
            const std::uint16_t schema =
                w.addSchema("test.Text", "jsonschema", "{\"type\":\"object\"}");
            ASSERT_EQ(schema, 1) << w.what();
            const std::uint16_t channel = w.addChannel(schema, "/test", "json", {{"k", "v"}});
            ASSERT_EQ(channel, 1) << w.what();
            int count = 0;
            for (const Message& m : c.messages) {
                ASSERT_TRUE(w.write(channel, m.sequence, m.log_time, m.publish_time, m.data))
                    << w.what();
                if (c.flush_every > 0 && ++count % c.flush_every == 0) {
                    ASSERT_TRUE(w.flush()) << w.what();
                }
            }
            EXPECT_EQ(w.messageCount(), c.messages.size());
            if (!c.close_by_destructor) {
                ASSERT_TRUE(w.close()) << w.what();
                EXPECT_FALSE(w.isOpen());
            }
        }
        const std::string compression = vlo::ChunkCompression(c.options.compression).formatName();
        EXPECT_EQ(
            pyxtest::checkMcapFile(
                path, {"/test", "test.Text", c.options.chunk_duration_ns, false, compression, ""},
                c.messages, kDeadline),
            "");
    }
}

TEST(McapWriter, CompressionNamesTheMethodAndShrinksRepetitiveRecords) {
    std::string records;
    for (int i = 0; i < 1000; ++i) {
        records += "{\"ranges\":[1.25,1.25,1.5]}";
    }
    // One object for every chunk, as the writer keeps it: each content's
    // tuning, and a context reused from one call to the next, give frames
    // that unpack to the records.
    for (const auto method : {vlo::ChunkCompression::Zstd, vlo::ChunkCompression::Lz4}) {
        vlo::ChunkCompression compression(method);
        for (const auto content : {vlo::ChunkCompression::Text, vlo::ChunkCompression::Binary,
                                   vlo::ChunkCompression::Text}) {
            SCOPED_TRACE(std::string(compression.formatName()) + " content " +
                         std::to_string(content));
            std::string out;
            std::string error;
            ASSERT_TRUE(compression.compress(records, out, &error, content)) << error;
            EXPECT_LT(out.size(), records.size() / 10);
            std::string back;
            const vlo::McapStatus st = vlo::ChunkDecompression::decompress(
                compression.formatName(), out.data(), out.size(), records.size(), back);
            ASSERT_TRUE(st.ok()) << st.what;
            EXPECT_EQ(back, records);
        }
    }
    vlo::ChunkCompression::Method m = vlo::ChunkCompression::None;
    EXPECT_TRUE(vlo::ChunkCompression::fromWord("lz4", &m));
    EXPECT_EQ(m, vlo::ChunkCompression::Lz4);
    EXPECT_FALSE(vlo::ChunkCompression::fromWord("gzip", &m));
    EXPECT_STREQ(vlo::ChunkCompression(vlo::ChunkCompression::None).formatName(), "");
}

// A pipe cannot seek: what comes out of it must be the whole file, summary
// at the end, and the stream stays open for its owner.
TEST(McapWriter, WritesAFileDownAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string piped;
    std::thread drain([&piped, fd = fds[0]] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            piped.append(buffer, static_cast<std::size_t>(n));
        }
    });
    std::FILE* stream = ::fdopen(fds[1], "wb");
    ASSERT_NE(stream, nullptr);
    const std::vector<Message> messages = messagesAt(every(100, 30));
    {
        McapWriter w;
        ASSERT_TRUE(w.open(stream, "standard output",
                           options(1000000000, 4 << 20, vlo::ChunkCompression::Zstd)))
            << w.what();
        const std::uint16_t schema = w.addSchema("test.Text", "jsonschema", "{}");
        const std::uint16_t channel = w.addChannel(schema, "/test", "json");
        ASSERT_EQ(channel, 1) << w.what();
        for (const Message& m : messages) {
            ASSERT_TRUE(w.write(channel, m.sequence, m.log_time, m.publish_time, m.data))
                << w.what();
        }
        ASSERT_TRUE(w.close()) << w.what();
    }
    // Still the caller's to close (a second close would show under ASan).
    EXPECT_EQ(std::fclose(stream), 0);
    drain.join();
    ::close(fds[0]);
    TempDir dir;
    const std::string path = dir.file("piped.mcap");
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(piped.data(), static_cast<qint64>(piped.size())),
              static_cast<qint64>(piped.size()));
    f.close();
    EXPECT_EQ(pyxtest::checkMcapFile(path, {"/test", "test.Text", 1000000000, false, "zstd", ""},
                                     messages, kDeadline),
              "");
}

TEST(McapWriter, FailuresCarryTheSystemsReason) {
    McapWriter w;
    EXPECT_FALSE(w.write(1, 0, 0, 0, std::string("x")));
    EXPECT_STREQ(w.what(), "no file is open");

    EXPECT_FALSE(w.open("/nonexistent-pyx-folder/scan.mcap"));
    EXPECT_STREQ(w.what(),
                 "cannot create /nonexistent-pyx-folder/scan.mcap: No such file or directory");
    EXPECT_FALSE(w.isOpen());

    // A full disk: the first push of the header fails already, and every
    // later call repeats the reason instead of writing on.
    const std::string full_disk = "writing /dev/full failed: No space left on device";
    EXPECT_FALSE(w.open("/dev/full"));
    EXPECT_EQ(w.what(), full_disk);
    EXPECT_EQ(w.addSchema("s", "jsonschema", "{}"), 0);
    EXPECT_EQ(w.what(), full_disk);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.what(), full_disk);
    EXPECT_FALSE(w.isOpen());

    // Ids that were never handed out.
    TempDir dir;
    ASSERT_TRUE(w.open(dir.file("ids.mcap"))) << w.what();
    EXPECT_EQ(w.addChannel(3, "/t", "json"), 0);
    EXPECT_STREQ(w.what(), "no schema 3");
    EXPECT_EQ(w.addChannel(0, "/t", "json"), 1) << "schema 0 means none";
    EXPECT_FALSE(w.write(2, 0, 0, 0, std::string("x")));
    EXPECT_STREQ(w.what(), "no channel 2");
    EXPECT_TRUE(w.write(1, 0, 0, 0, std::string("x"))) << w.what();
    EXPECT_TRUE(w.close()) << w.what();
}

TEST(McapWriter, AWriteThatFailsMidwayStopsTheWriter) {
    // The output goes away after the first chunk: a pipe whose reader
    // closed (EPIPE), as a disk that fills up midway fails the same path.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string path = "/dev/fd/" + std::to_string(fds[1]);
    McapWriter w;
    ASSERT_TRUE(w.open(path, options(0))) << w.what();
    ASSERT_EQ(w.addChannel(0, "/t", "json"), 1) << w.what();
    ASSERT_TRUE(w.write(1, 1, 10, 10, std::string("a"))) << w.what();
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    // Each message closes the one before it in its own chunk.
    EXPECT_FALSE(w.write(1, 2, 20, 20, std::string("b")));
    const std::string reason = w.what();
    EXPECT_NE(reason.find("failed: Broken pipe"), std::string::npos) << reason;
    EXPECT_EQ(w.systemError(), EPIPE) << "a caller tells a reader that left from a failure";
    EXPECT_FALSE(w.write(1, 3, 30, 30, std::string("c")));
    EXPECT_EQ(w.what(), reason);
    EXPECT_FALSE(w.close());
    ::close(fds[1]);
}

}  // namespace
