// The rebuilt sources judged by the compilers they are written for: for a unit of the
// real library (../shared/units/tp6), of the fdformat set or of the sample set,
// `unitsrc --with-used` writes its source and those of the units it uses; Turbo Pascal
// 7.0 (../shared/tools/tpc, under DOSBox) and Free Pascal in its Turbo Pascal mode each
// compile them, and then a probe program, made from the unit's JSON document, that
// prints SizeOf of every type of its interface (and of every variable of a type without
// a name) and the offset of every field of its records and objects. The probe runs
// (TPC's with dosrun, fpc's natively) and its numbers are set beside the unit's own.
//
// SYSTEM, DOS, CRT, PRINTER and OVERLAY come with TPC in its own TURBO.TPL: the probe of
// one of them is compiled against that library, which judges the unit's own figures as
// the kit reads them; DOS, CRT, PRINTER and OVERLAY's rebuilt sources are still
// compiled by TPC on their own, and a unit that uses one of them is compiled against
// TPC's. SYSTEM's source is compiled by neither compiler (each brings its own, and TPC
// compiles a SYSTEM only from its own files). Free Pascal's layouts are judged wherever
// no pointer lies in or before the thing measured: pointers, procedures and the VMT of
// an object are wider there, and its files are records of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace judge {

struct Subject {
    std::string set;   // "tp6", "fdformat" or "sample"
    std::string name;  // the unit's name
};

// Every unit judged: the members of tp6/TURBO.TPL, the four fdformat units, the sample
// set's DEMO (its SYSTEM stands for the compilers' own).
std::vector<Subject> Subjects();
// Whether the set's files are there (the sample is made in place).
bool HaveSet(const std::string& set);
// Whether TPC's TURBO.TPL holds the unit.
bool ComesWithTpc(const std::string& name);

// One number the probe prints: a size or an offset, the unit's own, the Pascal that
// gives it, and whether Free Pascal's may equal it (no pointer in or before it).
struct Probe {
    std::string what;  // "REGISTERS: SizeOf", "REGISTERS.AH: offset"
    std::string expression;
    std::int64_t unit_value = 0;
    bool offset = false;
    bool fpc_comparable = true;
};

enum class Compiler : std::uint8_t { Tpc, Fpc };
const char* CompilerName(Compiler c);

// What one compiler made of the sources and of the probe.
struct CompilerVerdict {
    bool judged = false;  // false: the compiler was not asked (SYSTEM under fpc)
    bool compiled = false;
    std::string message;        // the compiler's first error, with its line, when it failed
    bool probe_ran = false;
    std::string probe_message;  // why the probe gave no numbers
    std::vector<std::optional<std::int64_t>> values;  // one for each probe, when printed
};

struct Verdict {
    Subject subject;
    std::string failure;  // a rebuild that failed, or a document that could not be read
    std::vector<Probe> probes;
    CompilerVerdict tpc, fpc;
};

// Judges the unit by the compilers asked for, in a scratch folder of its own. The
// current directory is changed while it runs and put back.
Verdict Judge(const Subject& subject, bool tpc, bool fpc);

// A size or an offset that differs or was not printed, one line each: "REGISTERS.AH:
// offset: TPC 0, the unit 1".
std::vector<std::string> Mismatches(const Verdict& v, Compiler c);

// The figures of one compiler over verdicts.
struct Figures {
    std::size_t units = 0, compiled = 0;
    std::size_t sizes = 0, sizes_equal = 0, offsets = 0, offsets_equal = 0;
};
Figures Count(const std::vector<Verdict>& verdicts, Compiler c);

}  // namespace judge
