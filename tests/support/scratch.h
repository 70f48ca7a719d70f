// Scratch folders and small file helpers for tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh empty folder under the system's temporary folder, removed with its contents
// when the object goes. While it lives, Enter() makes it the current directory (and
// the destructor goes back).
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void Enter();
    std::string Path(const std::string& name) const;  // path of a file inside it
    std::string dir;
    std::string previous_cwd;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeReadOnly(const std::string& path);
// Copies a file of ../shared/units (a path relative to it) into dir, under the same name.
void CopySharedUnit(const std::string& relative, const std::string& dir);
std::string SharedUnitPath(const std::string& relative);
// Whether the real units are there: ../shared/units beside the project's root.
bool HaveSharedUnits();

// Skips a test of the real units when they are not there (a clone on its own).
#define SKIP_WITHOUT_SHARED_UNITS()                                                                  \
    do {                                                                                             \
        if (!testsupport::HaveSharedUnits())                                                         \
            GTEST_SKIP() << "the real units are not there: " << testsupport::SharedUnitPath("")     \
                         << " holds no tp6/TURBO.TPL (put the shared folder beside the project)"; \
    } while (false)

// Lines joined with CR LF, each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines);
// The lines of a text whose lines end with eol (a last line may lack its end), and
// of one whose lines end with CR LF.
std::vector<std::string> SplitLines(const std::string& text, std::string_view eol);
std::vector<std::string> SplitCrLf(const std::string& text);

}  // namespace testsupport
