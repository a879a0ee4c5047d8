// The program's start as the user meets it, next to a minimal Qt Widgets program showing the
// same controls: the process started, its libraries loaded, the application object made and
// the first window painted. Both run as processes of their own (bench/probes, which end at
// their first paint), one after the other in every iteration and in turn first, so that a busy
// moment of the machine falls on both. A time is from the start of the process to its exit; the
// ratio is the median of the iterations' ratios, the times are medians. Memory is each process's
// peak resident set.

#include "BenchRatios.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

struct TProbeRun {
    double ms = -1;
    double peakKiB = 0;
};

std::string ProbePath(const char* name)
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

double NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the probe to its end, its output thrown away; ms stays negative when it failed.
TProbeRun RunProbe(const std::string& path, const char* argument = nullptr)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument), nullptr};
    TProbeRun run;
    const double started = NowMs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    const double ended = NowMs();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.ms = ended - started;
    run.peakKiB = double(usage.ru_maxrss);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// firstStart: the client finds no local database, as at its first start on a machine.
void ProcessStart(benchmark::State& state, bool firstStart)
{
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string client = ProbePath("startprobe_client");
    const std::string minimal = ProbePath("startprobe_minimal");
    const std::filesystem::path data = home.path().toStdString() + "/Pelmora";
    // A later start: the database that a first start makes once it is painted.
    if (!firstStart && RunProbe(client, "--settle").ms < 0) {
        state.SkipWithError("the client's first start failed");
        return;
    }
    std::vector<double> clientMs, minimalMs, ratios, clientKiB, minimalKiB;
    bool clientFirst = true;
    for (auto _ : state) {
        if (firstStart) std::filesystem::remove_all(data);
        TProbeRun ours, baseline;
        if (clientFirst) {
            ours = RunProbe(client);
            baseline = RunProbe(minimal);
        } else {
            baseline = RunProbe(minimal);
            ours = RunProbe(client);
        }
        clientFirst = !clientFirst;
        if (ours.ms < 0 || baseline.ms < 0) {
            state.SkipWithError(ours.ms < 0 ? "the client's start probe failed" : "the minimal program failed");
            return;
        }
        state.SetIterationTime(ours.ms / 1e3);
        clientMs.push_back(ours.ms);
        minimalMs.push_back(baseline.ms);
        ratios.push_back(ours.ms / baseline.ms);
        clientKiB.push_back(ours.peakKiB);
        minimalKiB.push_back(baseline.peakKiB);
    }
    state.counters["client ms"] = Median(clientMs);
    state.counters["minimal ms"] = Median(minimalMs);
    state.counters["time ratio"] = Median(ratios);
    state.counters["client KiB"] = Median(clientKiB);
    state.counters["minimal KiB"] = Median(minimalKiB);
}
BENCHMARK_CAPTURE(ProcessStart, first, true)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(ProcessStart, later, false)->Iterations(30)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<TBenchRatio> ratios{
        {"program start to the painted login panel: time / minimal program",
         "ProcessStart/first/iterations:30/manual_time", "", false, 1.3, 1, "time ratio"},
        {"same, peak memory", "ProcessStart/first/iterations:30/manual_time",
         "ProcessStart/first/iterations:30/manual_time", false, 1.2, 1, "client KiB", "minimal KiB"},
        {"later program start: time / minimal program", "ProcessStart/later/iterations:30/manual_time", "", false,
         1.3, 1, "time ratio"},
        {"same, peak memory", "ProcessStart/later/iterations:30/manual_time",
         "ProcessStart/later/iterations:30/manual_time", false, 1.2, 1, "client KiB", "minimal KiB"},
    };
    return RunWithRatios(argc, argv, ratios);
}
