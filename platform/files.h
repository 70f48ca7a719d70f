// Files by DOS names on today's hosts.
//
// Names use DOS rules: "\" separates directories like "/". A path component that does
// not exist exactly is matched case-insensitively in its directory; when that finds
// nothing either, the component is cut to an 8-character name and a 3-character
// extension and looked up again, as DOS would open it. A created file has its
// directories resolved the same way and takes its own name as given.
//
// A file whose owner may not write it counts as read-only, as DOS's attribute does:
// it cannot be erased, created over or truncated (error 13), whoever runs the program.
//
// Operations that a caller may handle return an error number (0 for success); the
// others throw IoError. Error numbers are those of the I/O error report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform {

// The host path that a DOS name stands for, when the file (or directory) exists;
// otherwise the name with "\" turned into "/" and every component that was found
// mapped to its real spelling.
std::string HostPathExisting(std::string_view dos_name);
// The host path under which a file of that DOS name is created: its directory part
// resolved as above, its own name as given.
std::string HostPathForCreate(std::string_view dos_name);

struct InFile {
    int fd = -1;
    std::string path;  // the host path, set also when the open fails
    std::uint64_t size = 0;
    unsigned permissions = 0644;  // the file's permission bits (rwx of owner, group, others)
};

struct OutFile {
    int fd = -1;
    std::string path;  // the host path, set also when the creation fails
};

// Opens a file for reading raw bytes. A directory fails with error 21.
int OpenRead(Host& host, std::string_view dos_name, InFile& file);
// Reads up to n bytes at the given position; gives the count read (short at the end).
// A failed read throws IoError{error, where}.
std::size_t ReadAt(Host& host, InFile& file, std::uint64_t position, void* data, std::size_t n,
                   std::string_view where);
void CloseIn(InFile& file);

// Creates (or truncates) a file for writing.
int Create(Host& host, std::string_view dos_name, OutFile& file);
// Creates a file for writing only when none of that name exists, by the DOS rules or
// on the host (exclusively: a file made meanwhile is not truncated); one that exists
// fails with error 17.
int CreateNew(Host& host, std::string_view dos_name, OutFile& file);
// Writes all n bytes; a failure gives its error number (101 for a full disk).
int WriteAll(Host& host, OutFile& file, const void* data, std::size_t n);
// Writes all n bytes at the given position, wherever the file's own position stands;
// a failure gives its error number (101 for a full disk).
int WriteAt(Host& host, OutFile& file, std::uint64_t position, const void* data, std::size_t n);
// Closes the file; a failure to close gives its error number.
int CloseOut(OutFile& file);
// Gives the created file these permission bits (rwx of owner, group, others).
int SetPermissions(Host& host, OutFile& file, unsigned permissions);

int Erase(Host& host, std::string_view dos_name);
int Rename(Host& host, std::string_view from_dos_name, std::string_view to_dos_name);

// The host path of the file that a host path names through symbolic links: the path
// itself when it is no link (or the link leads nowhere).
std::string FileBehindLinks(Host& host, const std::string& host_path);

// Whether two names lead to one existing file (the same file under two spellings, or
// through a link).
bool SameFile(Host& host, std::string_view dos_name_a, std::string_view dos_name_b);

// Throws IoError{error, where} unless error is 0. where is read after error is had, so
// it may name the path that the failing call sets: Check(Create(host, name, file), file.path).
void Check(int error, const std::string& where);

// Reads one byte of standard input; gives false at its end.
bool ReadStdinByte(Host& host, unsigned char& byte);

}  // namespace platform
