#pragma once
// A benchmark program's run of its registered benchmarks that tells whether
// one of them stopped with an error (SkipWithError): Google Benchmark reports
// the error and still exits 0, so a failed step would pass for a result.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace velmora::bench {

class CheckingReporter : public benchmark::ConsoleReporter {
public:
    explicit CheckingReporter(benchmark::BenchmarkReporter* also) : also_(also) {}
    bool ReportContext(const Context& context) override {
        if (also_) also_->ReportContext(context);
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
                std::fprintf(stderr, "error: %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
            }
        }
        if (also_) also_->ReportRuns(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        if (also_) also_->Finalize();
        ConsoleReporter::Finalize();
    }
    bool failed = false;

private:
    benchmark::BenchmarkReporter* also_;
};

// Runs the benchmarks (after benchmark::Initialize), reporting them on the
// console; false when none ran or one stopped with an error. `also`
// (optional) sees the same runs.
inline bool runBenchmarksChecked(benchmark::BenchmarkReporter* also = nullptr) {
    CheckingReporter reporter(also);
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    return ran > 0 && !reporter.failed;
}

}  // namespace velmora::bench
