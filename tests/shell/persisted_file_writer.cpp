// Writes one of the app's persisted files in a tight loop until it is killed:
//   persisted_file_writer KIND ROOT FIRST
// writes states FIRST, FIRST+1, ... through the app's own writer and reports
// each completed write as a line "<n>" on standard output, after a first
// line "ready". The crash-safe storage test kills it at random moments.
#include "support/persisted_files.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void report(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) std::_Exit(3);  // the test has gone
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora::test;
    if (argc != 4) return 2;
    const auto kind = persistedFileNamed(argv[1]);
    if (!kind) return 2;
    usePersistedFilesRoot(argv[2]);
    long n = std::strtol(argv[3], nullptr, 10);
    report("ready");
    for (;; ++n) {
        if (!writePersistedState(*kind, n)) return 1;
        report(std::to_string(n));
    }
}
