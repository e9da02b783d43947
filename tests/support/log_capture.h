#pragma once
// Records the app's log lines (messages, warnings, debug lines) while it
// lives, so a test can check what was logged. Lines still reach the usual
// output. One capture at a time.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether a line contains `text`.
    bool contains(std::string_view text) const;
    size_t count(std::string_view text) const;
    void clear();

    void add(std::string line);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace velmora::test
