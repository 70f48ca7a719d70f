/*
 * Carries out file operations for programs that use DOS-style names, either on the host's file
 * system or, when host.memory_files is set, on a map from names to contents. A name is first
 * resolved to an existing path or key, and opening or creating stores that in an InFile or
 * OutFile, whose descriptor later reads, writes and closes depend on. Opening, writing, erasing
 * and renaming return an error number, 0 for success; ReadAt throws IoError instead, and Check
 * turns a number into that exception. Before such an operation touches a file, host.fault may
 * supply an error that takes its place.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

// A full disk, an exhausted quota and a file grown too large all become kErrDiskFull; other errno
// values pass through unchanged.
int ErrorNumber(int host_errno) {
    switch (host_errno) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            return kErrDiskFull;
        case 0:
            return 0;
        default:
            return host_errno;
    }
}

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Folds ASCII letters only, whatever the locale; bytes of accented or multibyte characters must
// match exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The name as DOS keeps it: 8 characters of name, 3 of extension.
std::string DosShortName(std::string_view component) {
    // The split is at the first dot: "archive.tar.gz" becomes "archive.tar", and
    // "release-notes.html" becomes "release-.htm". Without a dot the name is just cut to 8
    // characters.
    std::size_t dot = component.find('.');
    std::string_view name = component.substr(0, dot);
    std::string result(name.substr(0, 8));
    if (dot != std::string_view::npos) {
        result += '.';
        result += component.substr(dot + 1, 3);
    }
    return result;
}

// The entry of directory dir whose name equals component but for case; the
// alphabetically first one when several do, so that the choice is stable.
bool FindIgnoringCase(const std::string& dir, std::string_view component, std::string& found) {
    // An empty dir stands for the current directory. One that cannot be opened counts as holding
    // no match.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::vector<std::string> matches;
    while (dirent* e = readdir(d)) {
        if (SameIgnoringCase(e->d_name, component)) matches.emplace_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return false;
    // readdir gives entries in no fixed order, hence the minimum. The comparison is by bytes, so
    // "README" is chosen over "readme".
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

// An empty dir keeps the path relative, and a dir that ends in a slash, such as the root, gets no
// second one.
std::string Join(const std::string& dir, std::string_view component) {
    if (dir.empty()) return std::string(component);
    if (dir.back() == '/') return dir + std::string(component);
    return dir + "/" + std::string(component);
}

// Resolves component inside dir by the DOS rules; gives the path of what was found,
// or dir joined with the component as given.
std::string ResolveComponent(const std::string& dir, std::string_view component) {
    // The attempts run from closest to loosest: the exact name, another case, the 8 + 3 name, then
    // that in another case. With only "releasen.htm" on disk, "ReleaseNotes.html" fails the first
    // three and is found by the last.
    std::string exact = Join(dir, component);
    if (component.empty() || component == "." || component == ".." || Exists(exact)) return exact;
    std::string found;
    if (FindIgnoringCase(dir, component, found)) return Join(dir, found);
    std::string short_name = DosShortName(component);
    // A name that is already short would only repeat the two searches above.
    if (short_name != component) {
        std::string shortened = Join(dir, short_name);
        if (Exists(shortened)) return shortened;
        if (FindIgnoringCase(dir, short_name, found)) return Join(dir, found);
    }
    return exact;
}

struct SplitName {
    std::string root;                      // "/" for an absolute name, else empty
    std::vector<std::string> components;  // in order
};

SplitName Split(std::string_view dos_name) {
    SplitName s;
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t i = 0;
    if (!name.empty() && name[0] == '/') {
        s.root = "/";
        i = 1;
    }
    // Empty components are dropped: "\src\\a.pas" gives the root "/" and the components "src" and
    // "a.pas". An empty name gives neither, so Resolve returns an empty path, which OpenRead and
    // Create report as not found.
    while (i <= name.size()) {
        std::size_t slash = name.find('/', i);
        if (slash == std::string::npos) slash = name.size();
        if (slash > i) s.components.push_back(name.substr(i, slash - i));
        i = slash + 1;
    }
    return s;
}

std::string Resolve(std::string_view dos_name, bool last_as_given) {
    SplitName s = Split(dos_name);
    std::string path = s.root;
    // Each component is looked up inside the path found so far, so a directory spelled another way
    // on disk is followed before its contents are searched.
    for (std::size_t k = 0; k < s.components.size(); ++k) {
        bool last = k + 1 == s.components.size();
        if (last && last_as_given)
            path = Join(path, s.components[k]);
        else
            path = ResolveComponent(path, s.components[k]);
    }
    return path;
}

// Looks at the owner's write bit rather than asking whether this process may write, so the answer
// is the same for a privileged user. Missing files and anything but regular files give false.
bool ReadOnly(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

int Fault(Host& host, Op op, const std::string& path) { return host.fault ? host.fault(op, path) : 0; }

// Files served from memory: a file is marked by this descriptor.
constexpr int kMemoryFd = -2;

std::string MemoryKey(std::string_view dos_name) {
    // Backslashes become slashes before leading "./" parts are removed, so ".\UNITS\A.PAS" and
    // "UNITS/A.PAS" share one key.
    std::string key(dos_name);
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.rfind("./", 0) == 0) key.erase(0, 2);
    return key;
}

// The key under which a file of that name is held: the name itself, the same name in
// another case, or its last component cut to 8 + 3 characters; empty when none is held.
std::string FindMemoryFile(const std::map<std::string, std::string>& files, std::string_view dos_name) {
    std::string key = MemoryKey(dos_name);
    if (files.count(key)) return key;
    // Only the last component is shortened here; the directory part must match in full, apart from
    // case.
    std::size_t slash = key.rfind('/');
    std::string dir = slash == std::string::npos ? "" : key.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    for (const std::string& candidate : {key, dir + DosShortName(last)})
        for (const auto& [name, content] : files)
            if (SameIgnoringCase(name, candidate)) return name;
    return {};
}

}  // namespace

std::string HostPathExisting(std::string_view dos_name) { return Resolve(dos_name, false); }

std::string HostPathForCreate(std::string_view dos_name) {
    std::string existing = Resolve(dos_name, false);
    if (Exists(existing)) {
        // A file of that name, spelled another way, is the one DOS would overwrite.
        return existing;
    }
    // Nothing exists yet, so the last component keeps the caller's spelling while the directories
    // are still resolved: "src\new.pas" beside a directory "SRC" gives "SRC/new.pas".
    return Resolve(dos_name, true);
}

// file.path is set before the first error return, so that a caller can name the file in its
// message; for an empty name on disk it stays empty.
int OpenRead(Host& host, std::string_view dos_name, InFile& file) {
    file = InFile{};
    if (host.memory_files) {
        file.path = FindMemoryFile(*host.memory_files, dos_name);
        if (file.path.empty()) {
            file.path = MemoryKey(dos_name);
            return kErrNotFound;
        }
        if (int e = Fault(host, Op::Open, file.path)) return e;
        file.fd = kMemoryFd;
        file.size = host.memory_files->at(file.path).size();
        return 0;
    }
    file.path = HostPathExisting(dos_name);
    if (file.path.empty()) return kErrNotFound;
    if (int e = Fault(host, Op::Open, file.path)) return e;
    int fd = open(file.path.c_str(), O_RDONLY);
    if (fd < 0) return ErrorNumber(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, so the cause is saved first.
        int e = errno;
        close(fd);
        return ErrorNumber(e);
    }
    // Opening a directory for reading succeeds on POSIX systems, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return kErrIsDirectory;
    }
    // The descriptor is stored only once the checks have passed; on the failures above it has
    // already been closed.
    file.fd = fd;
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.permissions = static_cast<unsigned>(st.st_mode) & 0777u;
    return 0;
}

// Returns the number of bytes read, which is less than n only when the file ends first. Since the
// result is a count, errors are thrown, with where as the text they carry.
std::size_t ReadAt(Host& host, InFile& file, std::uint64_t position, void* data, std::size_t n,
                   std::string_view where) {
    if (int e = Fault(host, Op::Read, file.path)) throw IoError{e, std::string(where)};
    if (file.fd == kMemoryFd) {
        const std::string& content = host.memory_files->at(file.path);
        // This test also keeps the subtraction below from wrapping around. With 10 bytes held, a
        // read of 5 at position 8 gives 2, and one at position 10 gives 0.
        if (position >= content.size()) return 0;
        std::size_t got = std::min<std::size_t>(n, content.size() - static_cast<std::size_t>(position));
        content.copy(static_cast<char*>(data), got, static_cast<std::size_t>(position));
        return got;
    }
    std::size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(data);
    // pread may deliver less than asked, so the loop goes on until n bytes are there or the file
    // ends; a call interrupted by a signal is repeated.
    while (done < n) {
        ssize_t r = pread(file.fd, bytes + done, n - done, static_cast<off_t>(position + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw IoError{ErrorNumber(errno), std::string(where)};
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// Both -1 and kMemoryFd are negative, so closing twice or closing a file in memory does nothing on
// the host.
void CloseIn(InFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

int Create(Host& host, std::string_view dos_name, OutFile& file) {
    file = OutFile{};
    if (host.memory_files) {
        file.path = FindMemoryFile(*host.memory_files, dos_name);
        if (file.path.empty()) file.path = MemoryKey(dos_name);
        // Asked before the contents are cleared, so a supplied failure leaves an existing file as
        // it was.
        if (int e = Fault(host, Op::Create, file.path)) return e;
        (*host.memory_files)[file.path].clear();
        file.fd = kMemoryFd;
        return 0;
    }
    file.path = HostPathForCreate(dos_name);
    if (file.path.empty()) return kErrNotFound;
    if (int e = Fault(host, Op::Create, file.path)) return e;
    // Checked explicitly because a privileged user could open and truncate the file despite its
    // permissions.
    if (ReadOnly(file.path)) return kErrDenied;
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return ErrorNumber(errno);
    file.fd = fd;
    return 0;
}

// Fails when the name already leads to a file, including by another case or by its 8 + 3 form, and
// then leaves that file's contents alone.
int CreateNew(Host& host, std::string_view dos_name, OutFile& file) {
    file = OutFile{};
    if (host.memory_files) {
        if (!FindMemoryFile(*host.memory_files, dos_name).empty()) return kErrExists;
        return Create(host, dos_name, file);
    }
    // A file of that name spelled another way is the path of the name, and O_EXCL refuses it.
    file.path = HostPathForCreate(dos_name);
    if (file.path.empty()) return kErrNotFound;
    if (int e = Fault(host, Op::Create, file.path)) return e;
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return ErrorNumber(errno);
    file.fd = fd;
    return 0;
}

namespace {

// Writes all n bytes to fd: at position when one is given, else at the file's own position.
int WriteBytes(int fd, const void* data, std::size_t n, const std::uint64_t* position) {
    // A single call may write only part of the data, hence the loop. pwrite does not move the
    // file's own position, so sequential writing can resume where it was after a patch. After an
    // error, the bytes already written stay in the file.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = position ? pwrite(fd, bytes + done, n - done, static_cast<off_t>(*position + done))
                             : write(fd, bytes + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return ErrorNumber(errno);
        }
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

// Writes into a file held in memory: at position, or at its end.
int WriteMemory(Host& host, OutFile& file, const void* data, std::size_t n, const std::uint64_t* position) {
    std::string& content = (*host.memory_files)[file.path];
    std::size_t at = position ? static_cast<std::size_t>(*position) : content.size();
    // A write past the end fills the gap with zero bytes, as a host file would: 3 bytes at
    // position 6 of a 4-byte file make it 9 long, with bytes 4 and 5 zero.
    if (content.size() < at + n) content.resize(at + n);
    content.replace(at, n, static_cast<const char*>(data), n);
    return 0;
}

}  // namespace

int WriteAll(Host& host, OutFile& file, const void* data, std::size_t n) {
    if (int e = Fault(host, Op::Write, file.path)) return e;
    if (file.fd == kMemoryFd) return WriteMemory(host, file, data, n, nullptr);
    return WriteBytes(file.fd, data, n, nullptr);
}

int WriteAt(Host& host, OutFile& file, std::uint64_t position, const void* data, std::size_t n) {
    if (int e = Fault(host, Op::Write, file.path)) return e;
    if (file.fd == kMemoryFd) return WriteMemory(host, file, data, n, &position);
    return WriteBytes(file.fd, data, n, &position);
}

// Some file systems report a failed write only at close, so the result matters. The descriptor is
// forgotten even on failure, because its number may by then belong to another file. A file in
// memory, or one not open, gives 0.
int CloseOut(OutFile& file) {
    if (file.fd < 0) return 0;
    int r = close(file.fd);
    file.fd = -1;
    return r == 0 ? 0 : ErrorNumber(errno);
}

// Unlike the mode given to open in Create, fchmod is not reduced by the umask. Files in memory
// have no permissions, so for them this succeeds without effect.
int SetPermissions(Host& host, OutFile& file, unsigned permissions) {
    if (host.memory_files || file.fd < 0) return 0;
    return fchmod(file.fd, static_cast<mode_t>(permissions & 0777u)) == 0 ? 0 : ErrorNumber(errno);
}

int Erase(Host& host, std::string_view dos_name) {
    if (host.memory_files) {
        std::string key = FindMemoryFile(*host.memory_files, dos_name);
        if (key.empty()) return kErrNotFound;
        if (int e = Fault(host, Op::Erase, key)) return e;
        host.memory_files->erase(key);
        return 0;
    }
    std::string path = HostPathExisting(dos_name);
    if (int e = Fault(host, Op::Erase, path)) return e;
    struct stat st;
    // stat follows a symbolic link, so the checks here concern its target, whereas unlink removes
    // the link itself.
    if (stat(path.c_str(), &st) != 0) return ErrorNumber(errno);
    if (S_ISDIR(st.st_mode)) return kErrDenied;
    // unlink depends on the directory's permissions, not the file's, and would remove a read-only
    // file without this check.
    if (ReadOnly(path)) return kErrDenied;
    return unlink(path.c_str()) == 0 ? 0 : ErrorNumber(errno);
}

int Rename(Host& host, std::string_view from_dos_name, std::string_view to_dos_name) {
    if (host.memory_files) {
        auto& files = *host.memory_files;
        std::string from = FindMemoryFile(files, from_dos_name);
        if (from.empty()) return kErrNotFound;
        if (int e = Fault(host, Op::Rename, from)) return e;
        std::string to = FindMemoryFile(files, to_dos_name);
        // Only a different file blocks the new name. When both names lead to the same file, the
        // call succeeds and the file keeps its present key.
        if (!to.empty() && to != from) return kErrDenied;
        if (to.empty()) to = MemoryKey(to_dos_name);
        // The contents are taken out before the erase destroys the entry; this order also works
        // when from and to are the same key.
        std::string content = std::move(files[from]);
        files.erase(from);
        files[to] = std::move(content);
        return 0;
    }
    std::string from = HostPathExisting(from_dos_name);
    std::string to = HostPathForCreate(to_dos_name);
    if (int e = Fault(host, Op::Rename, from)) return e;
    struct stat st;
    // Comes before the test of the target, so a missing source is reported as such even when the
    // new name is taken.
    if (stat(from.c_str(), &st) != 0) return ErrorNumber(errno);
    // DOS refuses to rename onto a name that exists.
    if (from != to && Exists(to)) return kErrDenied;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : ErrorNumber(errno);
}

// Gives the path unchanged when it is no link or when the link cannot be resolved, for instance
// because its target is missing.
std::string FileBehindLinks(Host& host, const std::string& host_path) {
    struct stat st;
    if (host.memory_files || lstat(host_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return host_path;
    char* real = realpath(host_path.c_str(), nullptr);
    if (!real) return host_path;
    std::string target(real);
    // realpath allocates its result with malloc when given no buffer, so it is released here after
    // copying.
    std::free(real);
    return target;
}

bool SameFile(Host& host, std::string_view dos_name_a, std::string_view dos_name_b) {
    if (host.memory_files) {
        std::string a = FindMemoryFile(*host.memory_files, dos_name_a);
        // Two names that are both missing would give equal empty keys, hence the test for empty.
        return !a.empty() && a == FindMemoryFile(*host.memory_files, dos_name_b);
    }
    struct stat sa, sb;
    if (stat(HostPathExisting(dos_name_a).c_str(), &sa) != 0) return false;
    if (stat(HostPathExisting(dos_name_b).c_str(), &sb) != 0) return false;
    // Device and inode together identify a file, so different spellings, symbolic links and hard
    // links to it all compare equal.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void Check(int error, const std::string& where) {
    if (error != 0) throw IoError{error, where};
}

// Returns false both at the end of the input and on a read error. Taking one byte at a time leaves
// everything after it unread in the descriptor; input fed from memory keeps its place in
// host.fed_pos between calls.
bool ReadStdinByte(Host& host, unsigned char& byte) {
    if (host.fed_in) {
        if (host.fed_pos >= host.fed_in->size()) return false;
        byte = static_cast<unsigned char>((*host.fed_in)[host.fed_pos++]);
        return true;
    }
    for (;;) {
        ssize_t r = read(host.stdin_fd, &byte, 1);
        if (r == 1) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace platform
