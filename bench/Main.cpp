// The benchmark program: every case of the groups (references, the host's
// operations, the module's passes, whole renders, pixman as a peer), then the
// targets table.
// Without options it runs every case five times at a short minimum time, the
// repetitions of all cases interleaved in random order, and reports the
// median, mean and spread of each; Google Benchmark's own options
// (--benchmark_filter and the rest) override those defaults.
#include <benchmark/benchmark.h>

#include <pixman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Registry.h"
#include "bench/Targets.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/PixelThreads.h"

namespace {

// The report, keeping each case's median wall-clock time: the median
// aggregate when there are repetitions, else the median of the single runs.
// It passes the runs on to the reporter of --benchmark_format (the console
// table, JSON or CSV). Every case is timed by the wall clock; the report
// leaves out the "/real_time" that Google Benchmark appends to such names,
// so each shows as <group>/<operation>/<depth>/<width>x<height>/<threads>.
class TargetReporter : public benchmark::BenchmarkReporter {
public:
    explicit TargetReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown)
        : shown_(std::move(shown)) {}

    bool ReportContext(const Context& context) override {
        shown_->SetOutputStream(&GetOutputStream());
        shown_->SetErrorStream(&GetErrorStream());
        return shown_->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& reported) override {
        std::vector<Run> runs = reported;
        for (Run& run : runs) run.run_name.time_type.clear();
        shown_->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                singles_[name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void Finalize() override { shown_->Finalize(); }

    std::map<std::string, double> Times() const {
        std::map<std::string, double> times = medians_;
        for (auto [name, values] : singles_) {
            if (times.count(name) || values.empty()) continue;
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            times[name] = values[values.size() / 2];
        }
        return times;
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> singles_;
};

bool HasOption(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0) return true;
    return false;
}

// Colour on a terminal, unless --benchmark_color says otherwise.
bool WantColour(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_color=", 0) == 0) {
            const std::string value = arg.substr(std::strlen("--benchmark_color="));
            if (value == "true" || value == "yes" || value == "always") return true;
            if (value == "false" || value == "no" || value == "never") return false;
        }
    }
    return isatty(fileno(stdout)) != 0;
}

// The value of --benchmark_format: console (the default), json or csv.
std::string Format(int argc, char** argv) {
    std::string format = "console";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_format=", 0) == 0) format = arg.substr(std::strlen("--benchmark_format="));
    }
    return format;
}

// Prints the targets table on stderr: with a JSON or CSV report, stdout
// holds the report alone.
int PrintTargetsOnStderr(const std::vector<bench::Target>& targets,
                         const std::map<std::string, double>& times) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        return bench::PrintTargets(targets, times);
    }
    const int missed = bench::PrintTargets(targets, times);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return missed;
}

// Takes --kernels=fastest|avx2|general out of the arguments (Google
// Benchmark rejects options it does not know) and sets that kernel path, so
// that one build times each vector table. Returns false on a bad value.
bool TakeKernelsOption(std::vector<char*>& args) {
    constexpr const char* kOption = "--kernels=";
    const auto found = std::find_if(args.begin(), args.end(), [&](const char* arg) {
        return arg != nullptr && std::strncmp(arg, kOption, std::strlen(kOption)) == 0;
    });
    if (found == args.end()) return true;
    const std::string value = *found + std::strlen(kOption);
    using refhost::pixels::KernelPath;
    if (value == "fastest") {
        refhost::pixels::SetKernelPath(KernelPath::kFastest);
    } else if (value == "avx2") {
        refhost::pixels::SetKernelPath(KernelPath::kAvx2);
    } else if (value == "general") {
        refhost::pixels::SetKernelPath(KernelPath::kGeneral);
    } else {
        std::fprintf(stderr, "vorlant-bench: --kernels takes fastest, avx2 or general, not \"%s\"\n",
                     value.c_str());
        return false;
    }
    args.erase(found);
    return true;
}

// The widest vector kernels transfer_rect runs on the path in force.
const char* TransferKernels() {
    if (refhost::pixels::UseAvx512Kernels()) return "avx512";
    if (refhost::pixels::UseAvx2Kernels()) return "avx2";
    return "general";
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Frames (megabytes each) are freed when cases need others; a fixed
    // threshold keeps every one in its own mapping, which free returns to
    // the system, where glibc's sliding threshold would soon put them on
    // the heap and keep the memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    std::vector<char*> args(argv, argv + argc);
    if (!TakeKernelsOption(args)) return 2;
    std::vector<std::string> defaults;
    const char* const kDefaults[][2] = {
        {"--benchmark_repetitions", "--benchmark_repetitions=5"},
        {"--benchmark_min_time", "--benchmark_min_time=0.1"},
        {"--benchmark_report_aggregates_only", "--benchmark_report_aggregates_only=true"},
        // Repetitions of all cases in random order, so that a burst of other
        // work on the machine lands on many cases a little rather than on a
        // few a lot, and the ratios between medians stay fair.
        {"--benchmark_enable_random_interleaving", "--benchmark_enable_random_interleaving=true"},
    };
    for (const auto& d : kDefaults)
        if (!HasOption(argc, argv, d[0])) defaults.emplace_back(d[1]);
    for (std::string& d : defaults) args.push_back(d.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::AddCustomContext("avx2_kernels",
                                refhost::pixels::UseAvx2Kernels() ? "yes" : "no");
    benchmark::AddCustomContext("transfer_kernels", TransferKernels());
    benchmark::AddCustomContext("all_threads", std::to_string(refhost::HardwarePixelThreads()));
    benchmark::AddCustomContext("pixman", pixman_version_string());

    bench::RegisterReferences();
    bench::RegisterHostOperations();
    bench::RegisterModulePasses();
    bench::RegisterRenders();
    bench::RegisterPeers();

    const std::string format = Format(argc, argv);
    std::unique_ptr<benchmark::BenchmarkReporter> shown;
    if (format == "console") {
        shown = std::make_unique<benchmark::ConsoleReporter>(
            WantColour(argc, argv) ? benchmark::ConsoleReporter::OO_ColorTabular
                                   : benchmark::ConsoleReporter::OO_Tabular);
    } else if (format == "json") {
        shown = std::make_unique<benchmark::JSONReporter>();
    } else if (format == "csv") {
        // Google Benchmark marks its CSV reporter as deprecated but still
        // offers the format; the program offers it as the library does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        shown = std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    } else {
        std::fprintf(stderr, "vorlant-bench: --benchmark_format=%s: expected console, json or csv\n",
                     format.c_str());
        return 1;
    }
    TargetReporter reporter(std::move(shown));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto targets = bench::AllTargets(refhost::HardwarePixelThreads());
    if (format == "console") {
        bench::PrintTargets(targets, reporter.Times());
    } else {
        PrintTargetsOnStderr(targets, reporter.Times());
    }
    benchmark::Shutdown();
    return 0;
}
