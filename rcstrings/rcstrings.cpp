#include "rcstrings/rcstrings.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/output.h"
#include "platform/textfile.h"
#include "platform/usage.h"
#include "rcstrings/resfile.h"
#include "rcstrings/stringlist.h"
#include "textutil/strings.h"

namespace rcstrings {

namespace {

constexpr const char* kIdentifierFiles[] = {"..\\both\\rc_strng.pas", "..\\both\\rc_params.pas"};
constexpr const char* kStringFiles[] = {"..\\both\\strings.rc", "..\\both\\params.rc"};
constexpr const char* kResourceFileName = "rc_strng.drs";
constexpr std::string_view kResourceKey = "StringList";
constexpr std::uint32_t kMaxStringData = 65535;

constexpr std::string_view kUsage =
    "Usage: rcstrings [/unused]\r\n"
    "Compiles the texts of ..\\both\\strings.rc and ..\\both\\params.rc, under the numbers of the\r\n"
    "constants of ..\\both\\rc_strng.pas and ..\\both\\rc_params.pas, into rc_strng.drs.\r\n"
    "/unused lists the constants that no text names.\r\n";

struct IdEntry {
    std::string name;  // lower case
    std::uint16_t number;
    bool used;
};

struct RunState {
    platform::Host* host = nullptr;
    platform::Output out;
    bool list_unused = false;
    std::vector<IdEntry> ids;
    std::unordered_map<std::string, std::size_t> first_id;  // name: index of its first entry
    // The texts go straight into the string list, in reading order; nothing is written
    // before every source has been read.
    StringListBuilder list;
    std::size_t string_count = 0;
    std::uint32_t string_data_size = 0;  // a length byte and the characters of every text
    int stream_errors = 0;
};

// Ends the run with an exit code once its message has been written.
struct Stop {
    int exit_code;
};

// Runs a clean-up when the scope ends, however it ends.
template <class F>
struct AtScopeEnd {
    F clean_up;
    ~AtScopeEnd() { clean_up(); }
};
// Spelt out for compilers without deduction for aggregates (clang before 17).
template <class F>
AtScopeEnd(F) -> AtScopeEnd<F>;

void Line(RunState& st, std::string_view text) {
    platform::Write(st.out, text);
    platform::Write(st.out, "\r\n");
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Converts a Pascal integer: an optional sign, then decimal digits or "$" and hexadecimal
// digits, the whole text. Gives false unless it is one and its value lies in 0..65535.
bool ToNumber(std::string_view text, std::uint16_t& number) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return false;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = DigitValue(text[i]);
        if (digit >= base) return false;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        if (value > 65535) return false;
    }
    if (negative && value != 0) return false;
    number = static_cast<std::uint16_t>(value);
    return true;
}

// A line "name = number;" declares the lower-case name with that number.
void AddIdentifier(RunState& st, const std::string& line) {
    constexpr std::string_view delimiters = " =;\t";
    std::size_t position = 1;
    std::string name = NextToken(line, delimiters, position);
    LowerCaseAscii(name);
    std::string value = NextToken(line, delimiters, position);
    std::uint16_t number = 0;
    if (name.empty() || value.empty() || !ToNumber(value, number)) {
        Line(st, "Bad line at " + line);
        throw Stop{1};
    }
    st.first_id.try_emplace(name, st.ids.size());
    st.ids.push_back(IdEntry{name, number, false});
}

// Reads the constants up to the line "implementation" (in any case) or the file's end.
void ReadIdentifierFile(RunState& st, const char* file_name) {
    platform::TextIn in;
    platform::Check(platform::OpenText(*st.host, file_name, in), in.file.path);
    AtScopeEnd close{[&in] { platform::CloseText(in); }};
    constexpr std::string_view kImplementation = "implementation";
    std::string spill;
    std::string_view raw;
    platform::ReadLineView(in, raw, spill);
    for (;;) {
        std::string line = TrimLine(raw);
        if (line.size() == kImplementation.size()) {
            std::string lower = line;
            LowerCaseAscii(lower);
            if (lower == kImplementation) break;
        }
        if (line.find('=') != std::string::npos) AddIdentifier(st, line);
        if (platform::AtEnd(in)) break;
        platform::ReadLineView(in, raw, spill);
    }
}

// The number of the first identifier of that name, which is marked as used.
std::uint16_t LookupIdentifier(RunState& st, const std::string& name) {
    auto found = st.first_id.find(name);
    if (found != st.first_id.end()) {
        IdEntry& id = st.ids[found->second];
        id.used = true;
        return id.number;
    }
    Line(st, "Can't find identifier \"" + name + "\"!");
    throw Stop{1};
}

// A line 'name, "text"' gives the text, its escapes resolved, under the name's number.
void AddString(RunState& st, std::string line) {
    std::size_t position = 1;
    std::string name = NextToken(line, " ,\t", position);
    LowerCaseAscii(name);
    line.erase(0, position);  // the opening quote goes with the name
    if (!line.empty()) line.pop_back();  // the closing quote
    // A text holds at most 255 characters and no replacement lengthens it, so one
    // without the search string stays as it is.
    std::string text = std::move(line);
    for (auto [search, replacement] : {std::pair<std::string_view, std::string_view>{"\"\"", "\""},
                                       {"\\042", "\""},
                                       {"\\\\", "\\"}})
        if (text.find(search) != std::string::npos) text = textutil::ReplaceAll(text, search, replacement);
    std::uint16_t number = LookupIdentifier(st, name);
    if (st.string_data_size + text.size() + 1 > kMaxStringData) {
        Line(st, "String data too large.");
        throw Stop{1};
    }
    PutString(st.list, number, text);
    ++st.string_count;
    st.string_data_size += static_cast<std::uint32_t>(text.size() + 1);
}

// Reads the texts up to the line "END". A line counts only when another line follows
// it, so a file without "END" loses its last line.
void ReadStringFile(RunState& st, const char* file_name) {
    platform::TextIn in;
    platform::Check(platform::OpenText(*st.host, file_name, in), in.file.path);
    AtScopeEnd close{[&in] { platform::CloseText(in); }};
    std::string spill;
    std::string_view raw;
    platform::ReadLineView(in, raw, spill);
    std::string line = TrimLine(raw);
    while (!platform::AtEnd(in) && line != "END") {
        if (line.find(',') != std::string::npos) AddString(st, std::move(line));
        platform::ReadLineView(in, raw, spill);
        line = TrimLine(raw);
    }
}

void ListUnused(RunState& st) {
    for (const IdEntry& id : st.ids)
        if (!id.used) Line(st, "Unused: " + id.name + " \t(id number " + std::to_string(id.number) + ")");
}

// Reports a failed operation on the resource file and clears the stream's error, so
// that the next operation is attempted.
void ReportStreamError(RunState& st, FileStream& stream) {
    Line(st, "Stream error " + std::to_string(stream.status) + "!");
    ++st.stream_errors;
    stream.status = kStreamOk;
}

void WriteResourceFile(RunState& st) {
    StringListBuilder& list = st.list;
    FileStream stream;
    CreateStream(stream, *st.host, kResourceFileName,
                 [&st](FileStream& failed) { ReportStreamError(st, failed); });
    AtScopeEnd close{[&stream] { CloseStream(stream); }};
    ResourceFile resources;
    OpenResourceFile(resources, stream);
    PutResource(resources, kResourceKey, kStringListRecordType,
                [&list](FileStream& to) { StoreStringList(list, to); });
    CloseResourceFile(resources);
}

int Compile(RunState& st, const std::vector<std::string>& args) {
    if (platform::AnswerHelpOrVersion(st.out, args, "rcstrings", kUsage)) return 0;
    st.list_unused = !args.empty() && args[0] == "/unused";
    for (const char* name : kIdentifierFiles) ReadIdentifierFile(st, name);
    Line(st, "Read " + std::to_string(st.ids.size()) + " id elements.");
    for (const char* name : kStringFiles) ReadStringFile(st, name);
    Line(st, "Read " + std::to_string(st.string_count) + " strings.");
    if (st.list_unused) ListUnused(st);
    // A message that cannot be written ends the run before the resource file is touched.
    platform::Flush(st.out);
    WriteResourceFile(st);
    return st.stream_errors > 0 ? 1 : 0;
}

}  // namespace

std::string TrimLine(std::string_view line) {
    // A strip that finds nothing to remove leaves the text as it is.
    std::string trimmed = textutil::StripLeading(line, ' ');
    if (trimmed.starts_with('\t')) trimmed = textutil::StripLeading(trimmed, '\t');
    if (trimmed.ends_with(' ')) trimmed = textutil::StripTrailing(trimmed, ' ');
    if (trimmed.ends_with('\t')) trimmed = textutil::StripTrailing(trimmed, '\t');
    return trimmed;
}

void LowerCaseAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string NextToken(std::string_view line, std::string_view delimiters, std::size_t& position) {
    auto is_delimiter = [delimiters](char c) {
        for (char d : delimiters)
            if (c == d) return true;
        return false;
    };
    std::size_t i = std::min(line.size(), position == 0 ? 0 : position - 1);
    while (i < line.size() && is_delimiter(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_delimiter(line[i])) ++i;
    std::string token(line.substr(start, i - start));
    while (i < line.size() && is_delimiter(line[i])) ++i;
    position = i < line.size() ? i + 1 : 0;
    return token;
}

int RunRcstrings(const std::vector<std::string>& args, platform::Host& host) {
    RunState st;
    st.host = &host;
    st.out = platform::StdOutput(host);
    int code = 0;
    try {
        code = Compile(st, args);
    } catch (const Stop& stop) {
        code = stop.exit_code;
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, &st.out, e);
    }
    try {
        platform::Flush(st.out);
    } catch (const platform::IoError& e) {
        return platform::ReportIoError(host, nullptr, e);
    }
    return code;
}

}  // namespace rcstrings
