/*
 * Adds a sink to spdlog's default logger that writes into a string stream, so a test can search
 * what was logged between construction and destruction.
 */
#pragma once
// What the process logs while the object lives.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace quarzel::test {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        // An entry is its level and message, such as "info started", with no timestamp.
        sink_->set_pattern("%l %v");
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const { return out_.str(); }
    bool Contains(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

private:
    // Must stay declared before sink_, which refers to it: the stream is built first and destroyed
    // last.
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace quarzel::test
