#pragma once

// A console report followed by the ratios of named pairs of benchmarks of the same run:
// machines and loads differ, ratios within one run are what the goals are stated in.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TBenchRatio {
    std::string label;
    std::string ours;      // benchmark name
    std::string baseline;  // benchmark name; empty when the counter is a ratio already
    // "rate": baseline time / our time (1 is as fast as the baseline); "cost": our time /
    // baseline time (1 is as dear).
    bool rate = false;
    double goal = 0;   // printed next to the figure when set
    double scale = 1;  // applied to the value: e.g. to compare the cost per row of two sizes
    std::string counter;  // compare this counter of the two instead of their times
    std::string baselineCounter;  // the baseline's counter, when it is named otherwise
};

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            FSeconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
            for (const auto& [name, counter] : r.counters) FCounters[r.benchmark_name() + ":" + name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of a benchmark, or a negative number when it did not run.
    double Seconds(const std::string& name) const
    {
        auto it = FSeconds.find(name);
        return it == FSeconds.end() ? -1 : it->second;
    }
    double Counter(const std::string& name, const std::string& counter) const
    {
        auto it = FCounters.find(name + ":" + counter);
        return it == FCounters.end() ? -1 : it->second;
    }

    void PrintRatios(const std::vector<TBenchRatio>& ratios) const
    {
        std::printf("\n%-60s %8s %8s\n", "ratio", "value", "goal");
        for (const TBenchRatio& r : ratios) {
            const double ours = r.counter.empty() ? Seconds(r.ours) : Counter(r.ours, r.counter);
            const std::string& baseCounter = r.baselineCounter.empty() ? r.counter : r.baselineCounter;
            const double base = r.baseline.empty()    ? 1
                                : baseCounter.empty() ? Seconds(r.baseline)
                                                      : Counter(r.baseline, baseCounter);
            if (ours <= 0 || base <= 0) continue;
            const double value = (r.rate ? base / ours : ours / base) * r.scale;
            if (r.goal > 0)
                std::printf("%-60s %7.2fx %s%5.2fx\n", r.label.c_str(), value, r.rate ? ">=" : "<=", r.goal);
            else
                std::printf("%-60s %7.2fx\n", r.label.c_str(), value);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> FSeconds;
    std::map<std::string, double> FCounters;
};

// Runs the registered benchmarks with the ratio report; returns main's exit code.
inline int RunWithRatios(int argc, char** argv, const std::vector<TBenchRatio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
