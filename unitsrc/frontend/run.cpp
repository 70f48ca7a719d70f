#include "unitsrc/frontend/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/output.h"
#include "textutil/hex.h"
#include "textutil/strings.h"
#include "unitsrc/asm/listing.h"
#include "unitsrc/frontend/cmdline.h"
#include "unitsrc/json/document.h"
#include "unitsrc/model/decode.h"
#include "unitsrc/model/tables.h"
#include "unitsrc/pascal/pascal.h"
#include "upeek/loader/dumped.h"
#include "upeek/loader/members.h"
#include "upeek/loader/readfile.h"
#include "upeek/loader/units.h"

namespace unitsrc {

namespace {

using textutil::AsciiUpper;

using upeek::Loader;

// Where a unit to rebuild is: a unit file, a member of a library, or a name to look up.
struct Job {
    enum class Kind { File, Member, Name } kind = Kind::Name;
    std::string name;     // the unit's name, when known
    std::string path;     // the unit file, or the library
    std::uint32_t offset = 0;
};

// Where a unit was found: its unit file, or the library and the member's offset. A run
// rebuilds each unit once, whatever the names that lead to it.
struct Place {
    std::string file;
    bool member = false;
    std::uint32_t offset = 0;
};

struct Run {
    platform::Host& host;
    Options options;
    std::string messages;
    int code = kExitWritten;
    std::vector<Place> done;  // units rebuilt (or given up on), by where they were found
    std::deque<Job> jobs;
    platform::Output* out = nullptr;  // standard output
    json::Writer document;            // --json: the document, written at the end
    // The instructions decoded so far, for every unit of the run (units of one
    // compiler share most of theirs).
    disasm::DecodeMemo* memo = nullptr;
    // The libraries read so far: each is read once and shared by the loaders of the run.
    upeek::SharedLibraries libraries;
    std::set<std::string> said{};  // the loaders' warnings given so far: each is given once
};

// One of unitsrc's own errors about a file: it ends the run, with the host's error
// number as the exit code.
struct FileFailed {
    int code;
    std::string message;
};

// The host's message for an error number of the platform layer.
std::string HostMessage(int code) { return std::strerror(code == platform::kErrDiskFull ? ENOSPC : code); }

[[noreturn]] void Fail(int code, const std::string& what, const std::string& path) {
    throw FileFailed{code, "cannot " + what + " " + path + ": " + HostMessage(code)};
}

void Message(Run& r, const std::string& text) { r.messages += "unitsrc: " + text + "\n"; }

void Worse(Run& r, int code) {
    // A usage error outranks a missing unit, which outranks a damaged one.
    if (r.code == kExitWritten || (code != kExitWritten && code < r.code)) r.code = code;
}

std::string Folder(const std::string& path) {
    const std::size_t end = path.find_last_of("/\\");
    return end == std::string::npos ? "" : path.substr(0, end + 1);
}

std::string BaseName(const std::string& path) {
    const std::size_t end = path.find_last_of("/\\:");
    std::string base = end == std::string::npos ? path : path.substr(end + 1);
    return AsciiUpper(base.substr(0, base.find('.')));
}

bool HasExtension(const std::string& path, const std::string& ext) {
    return path.size() > ext.size() && AsciiUpper(path.substr(path.size() - ext.size())) == ext;
}

// Where the loader looks for a unit that is no member of its library: the current
// folder, the unit's own folder and the Turbo directory.
std::string SearchedFolders(const Loader& loader) {
    std::string folders = "here";
    for (const std::string* dir : {&loader.unit_dir, &loader.turbo_dir})
        if (!dir->empty()) folders += " or in " + *dir;
    return folders;
}

void PrepareLoader(Run& r, Loader& loader, const std::string& unit_folder) {
    loader.host = &r.host;
    loader.reads_tpuq = true;
    loader.sink.line = [&r, &loader](std::string_view line) {
        std::string text(line);
        const std::string warning = "Warning:  ";
        if (text.rfind(warning, 0) == 0) text = "warning: " + text.substr(warning.size());
        // Without SYSTEM no type of the unit has its name: say how to point the run at it.
        const std::string cannot_find = "warning: Can't find unit ";
        if (text.rfind(cannot_find, 0) == 0 && IsSystemName(std::string_view(text).substr(cannot_find.size())))
            text = "can't find unit SYSTEM: " +
                   (loader.library_loaded ? "not in " + loader.library_file + " or a" : "no " + loader.library_name + " or") +
                   " SYSTEM" + AsciiUpper(upeek::UnitFileExtension(loader)) + " " + SearchedFolders(loader) +
                   "; give the folder of " + loader.library_name + " with -T DIR";
        if (r.said.insert(text).second) Message(r, text);
    };
    loader.sink.bytes_read = [](std::uint64_t) {};
    loader.shared = &r.libraries;
    // The unit's own folder is searched after the current one and before the Turbo
    // directory, as upeek searches it.
    loader.unit_dir = unit_folder;
    std::string dir = r.options.turbo_dir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    loader.turbo_dir = dir;
}

// The first bytes of a file, as the loaders read a library; none when it does not open.
std::shared_ptr<upeek::Bytes> Probe(Run& r, const std::string& path, std::uint64_t* file_size = nullptr) {
    Loader loader;
    PrepareLoader(r, loader, "");
    // A 7.0 library, which may pass 64 KB, is read whole.
    const std::shared_ptr<upeek::Bytes> mark = upeek::ReadFilePart(loader, path, 0, 4);
    std::shared_ptr<upeek::Bytes> bytes =
        mark && upeek::HasUnitMark(upeek::WholeBuffer(mark), upeek::FormatVersion::Tpuq)
            ? upeek::ReadFileStart(loader, path, upeek::kMaxLibraryBuffer)
            : upeek::ReadFilePart(loader, path, 0, 65535);
    if (file_size) *file_size = loader.last_file_size;
    return bytes;
}

// A unit of either format: TP 6.0's, or the 7.0 compilers'.
bool IsUnitImage(const upeek::ImageView& image) { return upeek::FormatOf(image).has_value(); }

bool Exists(Run& r, const std::string& path) {
    platform::InFile f;
    if (platform::OpenRead(r.host, path, f) != 0) return false;
    platform::CloseIn(f);
    return true;
}

// Turns a UNIT of the command line into jobs: the members of a library, a unit file, or
// a name.
void AddGiven(Run& r, const std::string& given) {
    const bool path_like = given.find_first_of("/\\") != std::string::npos || HasExtension(given, ".TPU") ||
                           HasExtension(given, ".TPP") || HasExtension(given, ".TPW") || HasExtension(given, ".TPL");
    if (!path_like || !Exists(r, given)) {
        if (path_like && given.find_first_of("/\\") != std::string::npos) {
            Message(r, "cannot open " + given);
            Worse(r, kExitNotFound);
            return;
        }
        r.jobs.push_back(Job{Job::Kind::Name, AsciiUpper(given), "", 0});
        return;
    }
    std::uint64_t file_size = 0;
    std::shared_ptr<upeek::Bytes> bytes = Probe(r, given, &file_size);
    const upeek::ImageView image = upeek::WholeBuffer(bytes);
    if (!bytes || !IsUnitImage(image)) {
        Message(r, given + " is no unit file or library");
        Worse(r, kExitNotFound);
        return;
    }
    const std::vector<upeek::LibraryMember> members = upeek::ListLibraryMembers(image);
    const bool library = HasExtension(given, ".TPL") || members.size() > 1;
    if (!library) {
        r.jobs.push_back(Job{Job::Kind::File, "", given, 0});
        return;
    }
    // The loaders of its members read it by the name it was given.
    r.libraries.files.push_back(upeek::SharedLibrary{given, bytes, file_size});
    for (const upeek::LibraryMember& m : members) r.jobs.push_back(Job{Job::Kind::Member, m.name, given, m.offset});
}

void ListLibrary(Run& r, const std::string& given) {
    std::shared_ptr<upeek::Bytes> bytes = Exists(r, given) ? Probe(r, given) : nullptr;
    const upeek::ImageView image = upeek::WholeBuffer(bytes);
    if (!bytes || !IsUnitImage(image)) {
        Message(r, given + " is no library");
        Worse(r, kExitNotFound);
        return;
    }
    std::string text = given + ":\nname     offset  extent sym_size code_size const_size reloc_size vmt_size checksum system uses\n";
    for (const upeek::LibraryMember& m : upeek::ListLibraryMembers(image)) {
        auto column = [&](const std::string& value, std::size_t width) {
            text += std::string(value.size() < width ? width - value.size() : 0, ' ') + value + " ";
        };
        text += m.name + std::string(m.name.size() < 8 ? 8 - m.name.size() : 0, ' ') + " ";
        column(std::to_string(m.offset), 6);
        column(std::to_string(m.extent), 7);
        column(std::to_string(m.header.sym_size), 8);
        column(std::to_string(m.header.code_size), 9);
        column(std::to_string(m.header.const_size), 10);
        column(std::to_string(m.header.reloc_size), 10);
        column(std::to_string(m.header.vmt_size), 8);
        column(textutil::Hex4Text(m.checksum), 8);
        switch (upeek::TargetOf(m.header)) {
            case upeek::UnitTarget::Dos: text += "DOS    "; break;
            case upeek::UnitTarget::Protected: text += "DPMI   "; break;
            case upeek::UnitTarget::Windows: text += "Windows"; break;
        }
        for (const std::string& u : m.uses) text += " " + u;
        if (m.cut_short) text += "  (cut short)";
        text += "\n";
    }
    platform::Write(*r.out, text);
}

// Opens the job's unit in the loader; false, with the message given, when it is not there.
bool Open(Run& r, Loader& loader, const Job& job) {
    switch (job.kind) {
        case Job::Kind::File: {
            PrepareLoader(r, loader, Folder(job.path));
            if (std::shared_ptr<upeek::Bytes> head = upeek::ReadFilePart(loader, job.path, 0, 64))
                upeek::ChooseLibraryBy(loader, upeek::WholeBuffer(head));
            upeek::FindLibrary(loader);
            if (upeek::OpenUnitFile(loader, job.name, job.path)) return true;
            Message(r, "cannot read the unit " + job.path);
            return false;
        }
        case Job::Kind::Member:
            PrepareLoader(r, loader, Folder(job.path));
            loader.library_name = job.path;
            upeek::FindLibrary(loader);
            if (upeek::OpenLibraryMember(loader, job.name, job.offset)) return true;
            Message(r, "cannot read the member " + job.name + " of " + job.path);
            return false;
        case Job::Kind::Name: {
            PrepareLoader(r, loader, Folder(job.name));
            const std::string name = BaseName(job.name);
            // A 7.0 unit of protected mode or Windows named without its file: NAME.TPP or
            // NAME.TPW of the unit's folder or the Turbo directory, where no NAME.TPU is.
            for (const std::string* dir : {&loader.unit_dir, &loader.turbo_dir})
                for (const char* extension : {".tpp", ".tpw"})
                    if (!Exists(r, *dir + name + ".tpu") && Exists(r, *dir + name + extension))
                        return Open(r, loader, Job{Job::Kind::File, "", *dir + name + extension, 0});
            if (!upeek::ChooseLibrary(loader, name)) {
                Message(r, "cannot find unit " + name + " (" + name + ".TPU, TURBO.TPL or TPW.TPL)");
                return false;
            }
            upeek::FindLibrary(loader);
            if (upeek::OpenDumpedUnit(loader, name)) return true;
            Message(r, "cannot find unit " + name);
            return false;
        }
    }
    return false;
}

// The temporary names for the file path, tried in the order of n: 0 the path with "$"
// for its extension's last letter (for its end, when it has none of three letters), then
// 1 to 99 with the extensions $01 to $99, each a name of its own under DOS's 8.3 rule too.
constexpr int kTemporaryNames = 100;

std::string TemporaryName(const std::string& path, int n) {
    const std::size_t base = path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1;
    const std::size_t dot = path.find('.', base);
    if (n == 0) return dot != std::string::npos && path.size() - dot == 4 ? path.substr(0, path.size() - 1) + "$" : path + "$";
    return path.substr(0, dot) + ".$" + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// Creates a temporary file for path under a name that no file has yet, so that no file
// the run did not make is written over.
std::string CreateTemporary(Run& r, const std::string& path, platform::OutFile& file) {
    for (int n = 0; n < kTemporaryNames; ++n) {
        std::string name = TemporaryName(path, n);
        const int error = platform::CreateNew(r.host, name, file);
        if (error == 0) return name;
        if (error != platform::kErrExists) Fail(error, "create", path);
    }
    Fail(platform::kErrExists, "create", path);
}

// Writes a whole file under a temporary name and renames it, so that a file is
// written whole or not at all; an existing one is replaced only with -f. A failure is
// reported with the path as given, and the temporary file is removed.
void WriteWhole(Run& r, const std::string& path, std::string_view text) {
    const bool exists = Exists(r, path);
    if (exists && !r.options.force) {
        Message(r, path + " exists: not replaced (-f replaces it)");
        Worse(r, kExitUsage);
        return;
    }
    platform::OutFile file;
    const std::string temporary = CreateTemporary(r, path, file);
    const auto failed = [&](int error, const std::string& what) {
        platform::CloseOut(file);
        platform::Erase(r.host, temporary);
        Fail(error, what, path);
    };
    try {
        platform::Output out = platform::FileOutput(r.host, file);
        out.limit = 0;  // the whole text goes out in one write, not through a buffer
        platform::Write(out, text);
        platform::Flush(out);
    } catch (const platform::IoError& e) {
        failed(e.code, "write");
    }
    if (const int error = platform::CloseOut(file)) failed(error, "write");
    if (exists)
        if (const int error = platform::Erase(r.host, path)) failed(error, "replace");
    if (const int error = platform::Rename(r.host, temporary, path)) {
        // The file it replaces is gone: the new text stays under the temporary name.
        if (exists) throw FileFailed{error, "cannot rename " + temporary + " to " + path + ": " + HostMessage(error)};
        failed(error, "create");
    }
}

// A source NAME.PAS, or a listing NAME.ASM, into the output folder. A listing goes to
// standard output unless -o is given. A unit without a name for its file (shown as
// the messages show it) is not written.
void WriteSource(Run& r, const std::string& name, const std::string& shown, const std::string& text,
                 const std::string& extension = "PAS") {
    if (r.options.output_dir == "-" || (extension == "ASM" && !r.options.output_given)) {
        platform::Write(*r.out, text);
        return;
    }
    if (name.empty()) {
        Message(r, shown + " holds no unit name that a file can take: no " + extension + " file written");
        Worse(r, kExitDamaged);
        return;
    }
    std::string dir = r.options.output_dir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    WriteWhole(r, dir + name + "." + extension, text);
}

// The JSON document goes to standard output unless -o names a file.
void WriteDocument(Run& r) {
    if (!r.options.output_given || r.options.output_dir == "-")
        platform::Write(*r.out, json::Written(r.document));
    else
        WriteWhole(r, r.options.output_dir, json::Written(r.document));
}

// The unit's code for its source: every block of the listing, and its lines.
UnitCode UnitCodeOf(const disasm::AsmUnit& code) {
    UnitCode out;
    for (const disasm::AsmBlock& b : code.blocks)
        out.blocks.push_back(CodeBlock{b.number, b.size, static_cast<std::uint16_t>(b.bytes.size()), b.routine, b.owner,
                                       b.enclosing, b.entries, b.initialization});
    out.lines = [&code](std::uint16_t block, std::uint16_t from, std::uint32_t end, const CodeLines& lines) {
        const auto b = std::find_if(code.blocks.begin(), code.blocks.end(),
                                    [&](const disasm::AsmBlock& a) { return a.number == block; });
        if (b != code.blocks.end()) disasm::AppendLines(lines.text, *b, from, end, lines.indent, lines.eol);
    };
    return out;
}

// A file name as the host spells it (the loader looks for NAME.tpu, whatever the case
// on the disk).
std::string HostSpelling(Run& r, const std::string& name) {
    if (r.host.memory_files) return name;
    const std::string host = platform::HostPathExisting(name);
    return host.empty() ? name : host;
}

Place PlaceOf(const Loader& loader) {
    const upeek::LoadedUnit& unit = upeek::DumpedUnit(loader);
    if (unit.from_library) return {loader.library_file, true, unit.library_offset};
    return {unit.file_name, false, 0};
}

// Whether the unit there is rebuilt already: the same file under any of its names.
bool Done(Run& r, const Place& place) {
    return std::any_of(r.done.begin(), r.done.end(), [&](const Place& d) {
        return d.member == place.member && d.offset == place.offset &&
               (d.file == place.file || platform::SameFile(r.host, d.file, place.file));
    });
}

// The file that the unit was read from: its unit file, or the library that holds it.
std::string FileOf(Run& r, const Loader& loader) {
    const upeek::LoadedUnit& unit = upeek::DumpedUnit(loader);
    return unit.from_library ? loader.library_file : HostSpelling(r, unit.file_name);
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The name of the unit's files: the unit's own name, or where the unit holds no name
// that a file can take, the name of its unit file; empty when neither can be had.
std::string FileNameOf(const Unit& unit, const Loader& loader) {
    if (IsIdentifier(unit.name)) return unit.name;
    const upeek::LoadedUnit& own = upeek::DumpedUnit(loader);
    if (own.from_library) return "";
    const std::string base = BaseName(own.file_name);
    return IsIdentifier(base) ? base : "";
}

// The unit as messages name it: by its name, or where it has none, by where it is.
std::string ShownName(Run& r, const Unit& unit, const Loader& loader) {
    if (!unit.name.empty()) return unit.name;
    const upeek::LoadedUnit& own = upeek::DumpedUnit(loader);
    const std::string file = FileOf(r, loader);
    return own.from_library ? "the member at offset " + std::to_string(own.library_offset) + " of " + file : file;
}

void Rebuild(Run& r, const Job& job) {
    Loader loader;
    if (!Open(r, loader, job)) {
        Worse(r, kExitNotFound);
        return;
    }
    if (Done(r, PlaceOf(loader))) return;
    r.done.push_back(PlaceOf(loader));
    Unit unit = DecodeUnit(loader, FileOf(r, loader));
    const std::string file_name = FileNameOf(unit, loader);
    const std::string shown = ShownName(r, unit, loader);
    UnitTables tables;
    if (r.options.json) tables = DecodeTables(loader, unit);
    if (!unit.damaged.empty()) {
        Message(r, shown + " is damaged: " + unit.damaged.front());
        Worse(r, kExitDamaged);
    }
    // The code as assembly: for the listing, for the source, and with --json --asm for
    // the document. A document without --asm leaves it out.
    disasm::AsmUnit code;
    if (r.options.asm_listing || !r.options.json)
        code = disasm::DisassembleUnit(loader, disasm::LoaderNamer(loader), r.memo);
    if (r.options.json) {
        json::WriteUnit(r.document, unit, tables, r.options.asm_listing ? &code : nullptr);
    } else if (r.options.asm_listing) {
        WriteSource(r, file_name, shown, disasm::AsmText(code), "ASM");
    } else {
        PascalText source = WritePascal(unit, UnitCodeOf(code));
        if (source.cut && unit.damaged.empty()) {
            Message(r, shown + " is damaged: it describes more than its size can hold; the source is cut short");
            Worse(r, kExitDamaged);
        }
        WriteSource(r, file_name, shown, source.text);
    }
    if (!r.options.with_used) return;
    for (const Use& u : unit.uses) {
        if (IsSystemName(u.name) || u.state == Use::State::NotFound) continue;
        if (u.from_library && !Done(r, {loader.library_file, true, u.library_offset}))
            r.jobs.push_back(Job{Job::Kind::Member, u.name, loader.library_name, u.library_offset});
        else if (!u.from_library && !u.file.empty() && !Done(r, {u.file, false, 0}))
            r.jobs.push_back(Job{Job::Kind::File, u.name, u.file, 0});
    }
}

void Main(Run& r, const std::vector<std::string>& args) {
    std::string error;
    r.options = ParseOptions(args, error);
    if (!error.empty()) {
        Message(r, error);
        r.messages += "Try 'unitsrc --help' for more information.\n";
        r.code = kExitUsage;
        return;
    }
    if (r.options.help) {
        platform::Write(*r.out, kUsage);
        return;
    }
    if (r.options.version) {
        platform::Write(*r.out, kVersion);
        return;
    }
    if (r.options.units.empty()) {
        Message(r, "no unit given");
        r.messages += "Try 'unitsrc --help' for more information.\n";
        r.code = kExitNotFound;
        return;
    }
    if (r.options.list) {
        for (const std::string& given : r.options.units) ListLibrary(r, given);
        return;
    }
    for (const std::string& given : r.options.units) AddGiven(r, given);
    if (r.options.json) json::BeginDocument(r.document);
    while (!r.jobs.empty()) {
        const Job job = r.jobs.front();
        r.jobs.pop_front();
        Rebuild(r, job);
    }
    if (r.options.json) {
        json::EndDocument(r.document);
        WriteDocument(r);
    }
}

// What standard output holds goes out before the run ends on a failure (unless writing
// it is what failed).
void FlushAfterFailure(platform::Output& out) {
    try {
        platform::Flush(out);
    } catch (const platform::IoError&) {
    }
}

}  // namespace

int RunUnitsrc(const std::vector<std::string>& args, platform::Host& host) {
    platform::Output out = platform::StdOutput(host);
    const disasm::DecodeMemoPtr memo = disasm::NewDecodeMemo();
    Run r{host, {}, {}, kExitWritten, {}, {}, &out, {}, memo.get(), {}};
    int code = 0;
    try {
        Main(r, args);
        code = r.code;
        platform::Flush(out);
    } catch (const upeek::LoadHalted&) {
        code = kExitNotFound;
    } catch (const FileFailed& failed) {
        code = failed.code;
        Message(r, failed.message);
        FlushAfterFailure(out);
    } catch (const platform::IoError& e) {
        // Standard output refused what was written, or a unit or library could not be read.
        code = e.code;
        Message(r, (e.where == out.where ? "cannot write " : "cannot read ") + e.where + ": " + HostMessage(e.code));
        FlushAfterFailure(out);
    }
    // Messages go to standard error, after the run's own output.
    if (host.captured_err) {
        *host.captured_err += r.messages;
    } else if (!r.messages.empty()) {
        platform::OutFile standard_error{host.stderr_fd, "standard error"};
        platform::Output errors = platform::FileOutput(host, standard_error);
        try {
            platform::Write(errors, r.messages);
            platform::Flush(errors);
        } catch (const platform::IoError&) {
        }
    }
    return code;
}

}  // namespace unitsrc
