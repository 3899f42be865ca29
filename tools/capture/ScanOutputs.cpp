#include "ScanOutputs.h"

#include <QCoreApplication>

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "CaptureOptions.h"
#include "Ros2Output.h"
#include "TextScanSink.h"
#include "foxglove/FoxgloveScanSink.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/McapScanSink.h"
#include "scan/ScanSource.h"

namespace pyxcapture {

namespace {

// The arguments of the Qt application object that the server needs: the
// program's name only, so that Qt takes none of pyx-capture's options.
int qt_argc = 1;
char qt_name[] = "pyx-capture";
char* qt_argv[] = {qt_name, nullptr};

}  // namespace

ScanOutputs::ScanOutputs() = default;

ScanOutputs::~ScanOutputs() {
    close();
}

bool ScanOutputs::open(const CaptureOptions& opt, vlo::LaserScanEncoder::TimeOf time_of) {
    time_of_ = std::move(time_of);
    ros2_ = std::make_unique<Ros2Output>();
    if (!ros2_->open(opt)) {
        what_ = ros2_->what();
        return false;
    }
    if (opt.format == CaptureOptions::Mcap) {
        file_ = std::make_unique<vlo::McapScanSink>(time_of_);
        const bool ros2 = opt.mcap_profile == CaptureOptions::Ros2Profile;
        if (!file_->open(opt.output, ros2 ? vlo::McapScanFile::Ros2 : vlo::McapScanFile::Foxglove,
                         opt.compression, opt.frame_id)) {
            what_ = file_->what();
            file_.reset();
            return false;
        }
    } else if (!opt.serve_only && !openText(opt)) {
        return false;
    }
    return !opt.serve || openServer(opt);
}

bool ScanOutputs::openText(const CaptureOptions& opt) {
    std::FILE* out = stdout;
    if (!opt.toStandardOutput()) {
        text_file_ = std::fopen(opt.output.c_str(), "wb");
        if (!text_file_) {
            what_ = "cannot create " + opt.output + ": " + std::strerror(errno);
            return false;
        }
        output_ = opt.output;
        out = text_file_;
    }
    text_ = std::make_unique<TextScanSink>(out, opt.format == CaptureOptions::JsonLines, output_);
    return true;
}

bool ScanOutputs::openServer(const CaptureOptions& opt) {
    app_ = std::make_unique<QCoreApplication>(qt_argc, qt_argv);
    server_ = std::make_unique<vlo::FoxgloveServer>();
    channel_ = server_->addChannel(
        {"/scan", vlo::LaserScanEncoder::MessageEncoding, vlo::LaserScanEncoder::SchemaName,
         vlo::LaserScanEncoder::schema(), vlo::LaserScanEncoder::SchemaEncoding});
    vlo::FoxgloveServer::Options options;
    options.address = opt.listen;
    listen_ = opt.listen;
    options.port = static_cast<std::uint16_t>(opt.serve_port);
    if (!server_->start(options)) {
        what_ = server_->what();
        server_.reset();
        return false;
    }
    server_sink_ = std::make_unique<vlo::FoxgloveScanSink>(*server_, channel_, time_of_);
    return true;
}

std::string ScanOutputs::serverUrl() const {
    if (!server_ || !server_->isRunning()) {
        return std::string();
    }
    // An IPv6 address goes in brackets.
    const bool v6 = listen_.find(':') != std::string::npos;
    return "ws://" + (v6 ? "[" + listen_ + "]" : listen_) + ":" + std::to_string(server_->port());
}

std::string ScanOutputs::ros2Topic() const {
    return ros2_ ? ros2_->describe() : std::string();
}

bool ScanOutputs::begin() {
    return !text_ || text_->begin();
}

void ScanOutputs::attachTo(vlo::ScanSource& source) {
    detach();
    source_ = &source;
    // The text first: a reader that went away ends the capture before the
    // scan reaches the others, as it always did.
    if (text_) {
        source.addSink(text_.get());
    }
    if (file_) {
        source.addSink(file_.get());
    }
    if (server_sink_) {
        source.addSink(server_sink_.get());
    }
    if (ros2_ && ros2_->sink()) {
        source.addSink(ros2_->sink());
    }
}

void ScanOutputs::detach() {
    if (!source_) {
        return;
    }
    for (vlo::ScanSink* sink :
         {static_cast<vlo::ScanSink*>(text_.get()), static_cast<vlo::ScanSink*>(file_.get()),
          static_cast<vlo::ScanSink*>(server_sink_.get()), ros2_ ? ros2_->sink() : nullptr}) {
        if (sink) {
            source_->removeSink(sink);
        }
    }
    source_ = nullptr;
}

bool ScanOutputs::stopped() const {
    return (text_ && text_->gone()) || (file_ && file_->failed()) || failed();
}

bool ScanOutputs::failed() const {
    // A file to standard output whose reader went away is no failure.
    return (text_ && text_->failed()) || (file_ && file_->failed() && !file_->gone());
}

const std::string& ScanOutputs::what() const {
    if (text_ && text_->failed()) {
        what_ = text_->what();
    } else if (file_ && file_->failed()) {
        what_ = file_->what();
    }
    return what_;
}

bool ScanOutputs::close() {
    detach();
    bool ok = true;
    if (file_) {
        if (!file_->close() && !file_->gone()) {
            what_ = file_->what();
            ok = false;
        }
        file_.reset();
    }
    if (text_file_) {
        if (std::fclose(text_file_) != 0 && ok) {
            what_ = "writing " + output_ + " failed: " + std::strerror(errno);
            ok = false;
        }
        text_file_ = nullptr;
    }
    text_.reset();
    if (ros2_) {
        ros2_->close();
    }
    server_sink_.reset();
    if (server_) {
        dropped_ = server_->dropped();
        server_->stop();
        server_.reset();
    }
    return ok;
}

std::uint64_t ScanOutputs::droppedByServer() const {
    return server_ ? server_->dropped() : dropped_;
}

std::uint64_t ScanOutputs::droppedByRos2() const {
    return ros2_ ? ros2_->dropped() : 0;
}

std::uint64_t ScanOutputs::bytesWritten() const {
    if (file_) {
        return file_->bytesWritten();
    }
    // A pipe has no position: its size stays unknown.
    std::FILE* out = text_file_ ? text_file_ : (text_ ? stdout : nullptr);
    const off_t at = out ? ::ftello(out) : -1;
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

}  // namespace pyxcapture
