// Replays inputs of a fuzz target through its own code, built optimised and without the
// fuzzer or the sanitizers, to measure what a run over each input costs.
//
//   replay_<target> PATH...
//       Runs every file named, and every file in a folder named, each in a process of
//       its own, and prints one line: "inputs N slowest_ms T peak_kb K largest_bytes B",
//       the slowest input's wall time in milliseconds, the largest peak resident set of
//       one run in kilobytes and the size of the largest input. Exit code 1 when a run
//       did not end normally (a broken check of the target aborts), after naming it.
//   replay_<target> --one FILE
//       Runs the one input in this process.
//
// A run is the target's whole work on its input: upeek over the input's files, and for
// some inputs a second time with an operation failing; it checks on each run that the
// listing stayed within its output budget.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

namespace {

int RunOne(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path);
        return 2;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    return 0;
}

struct Measure {
    bool ended = false;
    double ms = 0;
    long peak_kb = 0;
};

Measure RunInChild(const std::string& self, const std::string& path) {
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return m;
    if (pid == 0) {
        execl(self.c_str(), self.c_str(), "--one", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return m;
    m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.peak_kb = usage.ru_maxrss;
    m.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") return RunOne(argv[2]);
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path().string());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    double slowest = 0;
    long peak = 0;
    std::uintmax_t largest = 0;
    int failed = 0;
    for (const std::string& path : inputs) {
        Measure m = RunInChild(self, path);
        if (!m.ended) {
            std::fprintf(stderr, "replay: the run over %s did not end normally\n", path.c_str());
            ++failed;
            continue;
        }
        if (m.ms > slowest) slowest = m.ms;
        if (m.peak_kb > peak) peak = m.peak_kb;
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size > largest) largest = size;
    }
    std::printf("inputs %zu slowest_ms %.1f peak_kb %ld largest_bytes %ju\n", inputs.size(), slowest, peak, largest);
    return failed == 0 ? 0 : 1;
}
