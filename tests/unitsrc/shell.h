// Runs a shell command for the tests that judge the rebuilt sources by compilers.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct Shell {
    int code;
    std::string out;  // standard output and standard error
};

inline Shell Sh(const std::string& command) {
    Shell r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline bool Have(const char* tool) { return Sh(std::string("command -v ") + tool).code == 0; }

}  // namespace testsupport
