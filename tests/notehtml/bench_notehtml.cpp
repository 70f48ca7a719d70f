// Benchmark, not a test: writes a release-notes file of the given size (default 200 MB,
// one block of sections of 60 notes each, a fifth of them nested, every tenth with
// markup to escape), converts it in-process and prints the time, the throughput and
// the peak memory of the process.
//
//   bench_notehtml [megabytes]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "notehtml/notehtml.h"
#include "tests/support/scratch.h"

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 200;
    const auto target = static_cast<std::size_t>(megabytes * 1e6);
    testsupport::Scratch s;
    std::string notes_path = s.Path("notes.txt");
    std::size_t size = 0, lines = 0, sections = 0;
    {
        std::ofstream f(notes_path, std::ios::binary);
        std::string chunk = "Quill 9.9 for DOS:\r\n------------------\r\n";
        while (size + chunk.size() < target) {
            size += chunk.size();
            for (char c : chunk) lines += c == '\n';
            f << chunk;
            chunk = "Section " + std::to_string(++sections) + " of the notes:\r\n--------------------\r\n";
            for (int i = 0; i < 60; ++i) {
                if (i % 5 == 4)
                    chunk += "   * nested note " + std::to_string(i) + " with a few more words to read\r\n";
                else if (i % 10 == 3)
                    chunk += " * note with <b>markup</b> & an entity to leave alone, in section " +
                             std::to_string(sections) + "\r\n";
                else
                    chunk += " * note " + std::to_string(i) + " of this section, a line of ordinary length\r\n";
            }
            chunk += "\r\n";
        }
        f << "Quill 9.8\r\nOld\r\n * old\r\n";
    }
    platform::Host host;
    auto start = std::chrono::steady_clock::now();
    int code = notehtml::RunNotehtml({notes_path, s.Path("page.html")}, host);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("exit code %d: %.1f MB, %zu lines, %zu sections in %.2f s, %.0f MB/s of input, peak RSS %ld KB\n", code,
                static_cast<double>(size) / 1e6, lines, sections, seconds, static_cast<double>(size) / 1e6 / seconds,
                usage.ru_maxrss);
    return code;
}
