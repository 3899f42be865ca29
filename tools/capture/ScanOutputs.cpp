#include "ScanOutputs.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include "CaptureOptions.h"
#include "McapScanFile.h"
#include "Ros2Output.h"
#include "ScanWriter.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/LaserScanEncoder.h"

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

bool ScanOutputs::open(const CaptureOptions& opt) {
    ros2_ = std::make_unique<Ros2Output>();
    if (!ros2_->open(opt)) {
        what_ = ros2_->what();
        return false;
    }
    if (opt.format == CaptureOptions::Mcap) {
        file_ = std::make_unique<McapScanFile>();
        file_ros2_ = opt.mcap_profile == CaptureOptions::Ros2Profile;
        if (!file_->open(opt.output, file_ros2_ ? McapScanFile::Ros2 : McapScanFile::Foxglove,
                         opt.compression)) {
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
    text_ = std::make_unique<ScanWriter>(out, opt.format == CaptureOptions::JsonLines);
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

void ScanOutputs::setSensor(const vlo::SensorParameter& parameter) {
    encoder_ = std::make_unique<vlo::LaserScanEncoder>(parameter);
    if (ros2_) {
        ros2_->setSensor(parameter);
    }
}

ScanOutputs::Result ScanOutputs::begin() {
    return text_ && !text_->begin() ? ReaderGone : Written;
}

ScanOutputs::Result ScanOutputs::write(const Scan& scan) {
    if (text_ && !text_->write(scan.number, scan.timestamp_ms, scan.first, scan.last, *scan.ranges,
                               scan.intensities)) {
        if (text_file_) {
            what_ = "writing " + output_ + " failed: " + std::strerror(errno);
            return Failed;
        }
        return ReaderGone;
    }
    if (ros2_) {
        ros2_->publish(scan);
    }
    if (file_ && file_ros2_ &&
        !file_->write(static_cast<std::uint32_t>(scan.sequence), scan.time_ns, ros2_->cdr(scan))) {
        return fileFailed();
    }
    if (((file_ && !file_ros2_) || server_) && encoder_) {
        encoder_->encode(message_, scan.time_ns, *scan.ranges, scan.first, scan.last,
                         scan.intensities);
        if (file_ && !file_ros2_ &&
            !file_->write(static_cast<std::uint32_t>(scan.sequence), scan.time_ns, message_)) {
            return fileFailed();
        }
        if (server_) {
            server_->publish(channel_, scan.time_ns, message_);
        }
    }
    return Written;
}

ScanOutputs::Result ScanOutputs::idle() {
    if (file_ && !file_->idle()) {
        return fileFailed();
    }
    return Written;
}

bool ScanOutputs::close() {
    bool ok = true;
    if (file_) {
        if (!file_->close() && !file_->readerGone()) {
            fileFailed();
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

ScanOutputs::Result ScanOutputs::fileFailed() {
    if (file_->readerGone()) {
        return ReaderGone;
    }
    what_ = file_->what();
    return Failed;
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
