/*
 * Runs rcstrings inside the test process on source files in a scratch folder, and keeps its output
 * and result file for the test to compare. A test replaces the sources it needs, may adjust host,
 * and then calls Run. The helpers at the end build expected bytes, with numbers stored low byte
 * first.
 */
#include "tests/rcstrings/fixture.h"

#include <filesystem>
#include <set>

#include "rcstrings/rcstrings.h"
#include "tests/support/run_program.h"

namespace rcstrings_test {

namespace fs = std::filesystem;

RcStringsRun::RcStringsRun() {
    fs::create_directory(scratch.Path("both"));
    fs::create_directory(scratch.Path("work"));
    // Empty sources let a test write just the files it cares about.
    for (const char* name : {"rc_strng.pas", "rc_params.pas", "strings.rc", "params.rc"}) Source(name, "");
}

void RcStringsRun::Source(const std::string& name, const std::string& text) {
    testsupport::WriteFile(scratch.Path("both/" + name), text);
}

int RcStringsRun::Run(const std::vector<std::string>& args) {
    // Returning to the scratch folder first makes the relative "work" resolve on a second Run too.
    scratch.Enter();
    fs::current_path("work");
    testsupport::ProgramRun run = testsupport::RunProgram(rcstrings::RunRcstrings, args, host);
    out = run.out;
    err = run.err;
    return run.code;
}

std::string RcStringsRun::Drs() const { return testsupport::ReadFile(DrsPath()); }

bool RcStringsRun::HasDrs() const { return testsupport::FileExists(DrsPath()); }

int RcStringsRun::RunNumbered(const std::vector<std::pair<std::uint16_t, std::string>>& texts) {
    std::set<std::uint16_t> declared;
    std::vector<std::string> ids, lines;
    for (const auto& [number, text] : texts) {
        std::string name = "s" + std::to_string(number);
        // A repeated number is declared once but still adds a text line: {9, "a"}, {9, "b"} gives
        // one constant and two entries.
        if (declared.insert(number).second) ids.push_back("  " + name + " = " + std::to_string(number) + ";");
        lines.push_back("  " + name + ", \"" + text + "\"");
    }
    Source("rc_strng.pas", testsupport::CrLf(ids));
    Source("strings.rc", Script(lines));
    return Run();
}

std::string Script(const std::vector<std::string>& lines) {
    std::vector<std::string> all{"STRINGTABLE", "BEGIN"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("END");
    return testsupport::CrLf(all);
}

std::string Hex(const std::string& pairs) {
    std::string bytes;
    // Steps over two digits and a blank; the last pair needs no blank after it.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 3)
        bytes.push_back(static_cast<char>(std::stoi(pairs.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Word(std::uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The length must fit one byte, so texts are limited to 255 characters.
std::string Counted(const std::string& text) { return static_cast<char>(text.size()) + text; }

std::string Long(std::uint32_t value) {
    return Word(static_cast<std::uint16_t>(value & 0xFFFF)) + Word(static_cast<std::uint16_t>(value >> 16));
}

}  // namespace rcstrings_test
