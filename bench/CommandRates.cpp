// The qaxhl7 command on a generated export of the profile (20,000 messages),
// run as a user runs it, its output thrown away: messages per second of get,
// read --json, show, check, stats, deid and diff, with one job and with two, beside a plain
// split of the same bytes into lines, fields and components. Each run also
// reports the command's peak resident memory ("peak_MB"), which stays flat
// whatever the size of the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ExportGenerator.h"

extern char** environ;

namespace {

constexpr std::uint64_t kMessages = 20000;

const std::string& ExportFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string file = std::string(dir ? dir : "/tmp") + "/qaxhl7-command-rates.hl7";
        // Written by a child: the memory the generator takes never becomes
        // this process's, which each command it starts would count as its own.
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("cannot fork");
        if (pid == 0) {
            try {
                qax::bench::WriteExportFile(file, kMessages);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("cannot write " + file);
        }
        return file;
    }();
    return path;
}

// Runs the command with stdout and stderr on /dev/null; returns its peak
// resident memory in kilobytes. Throws when it cannot run or fails. A plain
// fork, not posix_spawn: a child that shares the benchmark's memory until its
// exec (vfork) would report the benchmark's own peak as its own.
long RunCommand(const std::vector<std::string>& arguments, int allowed_status = 0) {
    std::vector<std::string> all{QAXHL7_COMMAND};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot run " + all.front());
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != allowed_status)) {
        throw std::runtime_error("the command failed: " + arguments.front());
    }
    return usage.ru_maxrss;
}

void Command(benchmark::State& state, std::vector<std::string> arguments, int allowed_status) {
    arguments.push_back(ExportFile());
    long peak = 0;
    for (auto _ : state) peak = RunCommand(arguments, allowed_status);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

// The bytes of the file cut into lines, fields and components, each piece
// looked at once: what any reader of the file must at least do.
void PlainSplit(benchmark::State& state) {
    for (auto _ : state) {
        // Read in blocks, as the command reads: this process stays small, and
        // each command it starts would count its memory as its own.
        std::ifstream in(ExportFile(), std::ios::binary);
        std::vector<char> block(std::size_t{1} << 20);
        std::uint64_t pieces = 0;
        std::uint64_t length = 0;
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            for (std::size_t i = 0; i < got; ++i) {
                const char c = block[i];
                if (c == '\r' || c == '\n' || c == '|' || c == '^') {
                    pieces += length > 0;
                    length = 0;
                } else {
                    ++length;
                }
            }
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(PlainSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

#define QAX_COMMAND(name, status, ...)                                              \
    BENCHMARK_CAPTURE(Command, name, std::vector<std::string>{__VA_ARGS__}, status) \
        ->Unit(benchmark::kMillisecond)                                             \
        ->UseRealTime()                                                             \
        ->Iterations(3)

QAX_COMMAND(get_3_places_jobs_1, 0, "get", "--jobs", "1", "--field", "MSH-10", "--field", "PID-3.1",
            "--field", "PID-5.1");
QAX_COMMAND(get_3_places_jobs_2, 0, "get", "--jobs", "2", "--field", "MSH-10", "--field", "PID-3.1",
            "--field", "PID-5.1");
QAX_COMMAND(read_json_jobs_1, 0, "read", "--json", "--jobs", "1");
QAX_COMMAND(read_json_jobs_2, 0, "read", "--json", "--jobs", "2");
QAX_COMMAND(read_json_profile_jobs_1, 0, "read", "--json", "--profile", "--jobs", "1");
QAX_COMMAND(read_jobs_1, 0, "read", "--jobs", "1");
QAX_COMMAND(show, 0, "show");
QAX_COMMAND(check_jobs_1, 1, "check", "--jobs", "1");
QAX_COMMAND(check_jobs_2, 1, "check", "--jobs", "2");
QAX_COMMAND(stats_jobs_1, 0, "stats", "--jobs", "1");
QAX_COMMAND(stats_jobs_2, 0, "stats", "--jobs", "2");

// A file beside the export, made once.
std::string BesideExport(const std::string& name) {
    const std::string& file = ExportFile();
    return file.substr(0, file.find_last_of('/') + 1) + "qaxhl7-command-rates-" + name;
}

const std::string& KeyFile() {
    static const std::string path = [] {
        const std::string file = BesideExport("key");
        std::ofstream(file, std::ios::binary) << "benchmark key";
        return file;
    }();
    return path;
}

// The export de-identified, in a folder of its own.
const std::string& DeidentifiedExport() {
    static const std::string path = [] {
        const std::string folder = BesideExport("deid");
        const std::string& file = ExportFile();
        const std::string copy = folder + file.substr(file.find_last_of('/'));
        std::remove(copy.c_str());
        RunCommand({"deid", "--key-file", KeyFile(), "--out", folder, file});
        return copy;
    }();
    return path;
}

void Deid(benchmark::State& state, const char* jobs) {
    Command(state, {"deid", "--jobs", jobs, "--key-file", KeyFile(), "--stdout"}, 0);
}
BENCHMARK_CAPTURE(Deid, jobs_1, "1")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Deid, jobs_2, "2")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The export as another engine would send it: every message's MSH-7 (the time
// it was sent) another one, the rest alike.
const std::string& ResentExport() {
    static const std::string path = [] {
        const std::string copy = BesideExport("resent.hl7");
        std::ifstream in(ExportFile(), std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("MSH|")) {
                // MSH-7 lies between the sixth and the seventh separator.
                std::size_t begin = 0;
                for (int i = 0; i < 6 && begin != std::string::npos; ++i) {
                    begin = line.find('|', begin + 1);
                }
                const std::size_t end =
                    begin == std::string::npos ? begin : line.find('|', begin + 1);
                if (end != std::string::npos)
                    line.replace(begin + 1, end - begin - 1, "20250101120000");
            }
            out << line << '\n';
        }
        if (!out.flush()) throw std::runtime_error("cannot write " + copy);
        return copy;
    }();
    return path;
}

// The export against itself; against the export as another engine sent it,
// matched on MSH-10 (one difference a message); and against its de-identified
// copy matched by position, where every message differs in about 60 places.
void DiffSame(benchmark::State& state) {
    Command(state, {"diff", "--jobs", "1", ExportFile()}, 0);
}
BENCHMARK(DiffSame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void DiffResent(benchmark::State& state) {
    Command(state, {"diff", "--jobs", "1", ResentExport()}, 1);
}
BENCHMARK(DiffResent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void DiffDeidentified(benchmark::State& state) {
    Command(state, {"diff", "--jobs", "1", "--key", "-", DeidentifiedExport()}, 1);
}
BENCHMARK(DiffDeidentified)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
