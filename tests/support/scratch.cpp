/*
 * Gives tests a throwaway folder, whole-file reads and writes in binary, and line splitting and
 * joining. A Scratch makes its folder when constructed; Enter is optional and moves the whole
 * process there, so the destructor first goes back and then deletes. The shared-unit helpers use
 * the same file functions under the root that TPKIT_SHARED_UNITS names.
 */
#include "tests/support/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string templ = (fs::temp_directory_path() / "tpkit-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so templ holds the real path only after this call.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir = templ;
}

Scratch::~Scratch() {
    if (!previous_cwd.empty()) {
        if (chdir(previous_cwd.c_str()) != 0) {
        }
    }
    std::error_code ec;
    // Read-only files and folders must not stop the clean-up.
    for (auto& p : fs::recursive_directory_iterator(dir, ec))
        fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

void Scratch::Enter() {
    // Only the first call records the directory: a second Enter would otherwise save the scratch
    // folder itself as the place to return to.
    if (previous_cwd.empty()) previous_cwd = fs::current_path().string();
    fs::current_path(dir);
}

std::string Scratch::Path(const std::string& name) const { return dir + "/" + name; }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file sets failbit on s, as nothing is inserted, but str() still returns an empty
    // string.
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

std::string SharedUnitPath(const std::string& relative) { return std::string(TPKIT_SHARED_UNITS) + "/" + relative; }

bool HaveSharedUnits() { return FileExists(SharedUnitPath("tp6/TURBO.TPL")); }

void CopySharedUnit(const std::string& relative, const std::string& dir) {
    fs::path from = SharedUnitPath(relative);
    fs::path to = fs::path(dir) / from.filename();
    WriteFile(to.string(), ReadFile(from.string()));
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

std::vector<std::string> SplitLines(const std::string& text, std::string_view eol) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(eol, at);
        // For "a\r\nb" split at CR LF, at moves from 0 to 3 and "b" then runs to the end; a text
        // that ends with eol gives no extra empty line.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + eol.size();
    }
    return lines;
}

std::vector<std::string> SplitCrLf(const std::string& text) { return SplitLines(text, "\r\n"); }

}  // namespace testsupport
