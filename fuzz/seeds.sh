#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into SEEDS/<target>/: for blocksum, the
# listings that upeek writes of the units that the unit builder makes, and small
# listings shaped as in blocksum's tests; for the other programs, inputs shaped as in
# their tests. The committed corpora in fuzz/corpus/ began as these seeds, merged with
# what the fuzzer found.
#
#   fuzz/seeds.sh BUILD SEEDS    (BUILD: a normal build folder with its tests built)
set -euo pipefail
build=$(cd "$1" && pwd)
seeds=$2
mkdir -p "$seeds"/{blocksum,notehtml,rcstrings,rtfmend}
seeds=$(cd "$seeds" && pwd)

# put TARGET NAME TEXT: the text with printf's escapes (\r, \n, \t, \x1A, ...).
put() { printf "$3" >"$seeds/$1/$2"; }

# blocksum: upeek's own listings of the sample units.
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
"$build/unitbuilder/mksample" "$sample" >/dev/null
for unit in DEMO SYSTEM; do
    for options in "/C /V" "/D /C /V" "/A"; do
        name=$(echo "$unit$options" | tr -d ' /')
        (cd "$sample" && "$build/upeek" $options $unit >"$seeds/blocksum/$name.lst") || true
    done
done
head='UPEEK banner\r\nDump of file DEMO.TPU\r\n'
cols='Blocknum   Bytes  Relocrecs   Owner\r\n'
put blocksum lists.lst "$head\r\nCode blocks\r\n$cols       0      8E      28       0 Startup code\r\n\r\nConst blocks\r\n$cols       0      3A       0       0 \r\n       8      10       0       0 \r\n\r\nVar blocks\r\n$cols       0     100       0       0 \r\n"
put blocksum none.lst "$head\r\nConst blocks\r\n(none)\r\n\r\nVar blocks\r\n$cols       0       2       0       0 \r\n"
put blocksum appended.lst "$head\r\nVar blocks\r\n(none)\r\n\r\nConst blocks\r\n$cols       0       1       0       0 \r\n\r\n${head}\r\nConst blocks\r\n$cols       0       a       0       0 \r\n"
put blocksum odd.lst "$head\r\nConst blocks   \r\n$cols       0 FFFFFFFF 0\r\n 8 1 \r\n   7 xyz12 0\r\n\r\n Var blocks\r\nVar blocks\r\n$cols 0 80000000 0 0\r\n"
put blocksum short.lst "banner\r\nDump of\r\n\x1AConst blocks\r\n"

# rtfmend: help sources with the Up-button footnote.
marker='!{\\footnote EnableButton("Up");ChangeButtonBinding("Up", "JumpId(`'
put rtfmend help.rtf "{\\\\rtf1\r\n${marker}OLD.HLP'contents')\")}\r\n}\r\n"
put rtfmend shapes.rtf "${marker}'x')\r\n${marker}a'b'c\r\n${marker}OLD.HLP)\")}\r\n  ${marker}OLD'x'\r\n${marker}OLD'x'\nmore\r${marker}"
put rtfmend data.rtf "a\x1Ab\r\n\x1A\r\n${marker}OLD'x'\r\n\n\r\r\ntail"
put rtfmend empty.rtf ""

# notehtml: release notes.
put notehtml notes.txt "Quill 2.0 ::\r\nText before the first heading\r\nFixes:\r\n------\r\n * One <b>\r\n   * Nested & more\r\n   * Two\r\n continued\r\n * Three\r\n\tTabbed heading\r\n   * Nested at the start\r\nwQuill 1.0\r\nOld\r\n * Four\r\n"
put notehtml nohead.txt "Quill\r\nquill 1.0\r\n * note\r\n"
put notehtml notitle.txt " * a\r\nHeading\r\n"

# rcstrings: the four sources, cut at 1Eh, and the command line.
ids='unit rc_strng;\r\ninterface\r\nconst\r\n  msg_hi = 1;\r\n  msg_two = $2;\r\n  Msg_Three = +3;\r\nimplementation\r\n  late = 9;\r\n'
params='const\r\n\tp_one = 100;\r\n  p_max = 65535;\r\n'
strings='STRINGTABLE\r\nBEGIN\r\n  msg_hi, "Hi"\r\n  MSG_TWO, "say ""two"" \\\\042 \\\\\\\\"\r\n  msg_three, ""\r\nEND\r\n'
pstrings='STRINGTABLE\r\nBEGIN\r\n  p_one, "one"\r\n  p_max, "max"\r\n  p_one, "last line lost"'
put rcstrings set.txt "$ids\x1E$params\x1E$strings\x1E$pstrings\x1E/unused"
put rcstrings bad.txt "x = ;\r\n\x1E\x1E\x1E"
put rcstrings unknown.txt "a = 1;\r\n\x1E\x1Ea, \"x\"\r\nb, \"y\"\r\nEND\r\n\x1E"

# upeek: units of the sample set and of its limits tests, in the shapes its targets read.
"$build/tests/upeek_robustness/mkupeekseeds" "$seeds"

# unitfile_tpuq: a small TPUQ unit laid out word by word: the 96-byte header, the
# interface table, the own and SYSTEM unit entries, a constant and a variable, the
# initialization's entry record, a var block, a source file record and its line run.
mkdir -p "$seeds/unitfile_tpuq"
words() { for v in "$@"; do printf "$(printf '\\x%02x\\x%02x' $((v & 255)) $((v >> 8)))"; done; }
zeros() { head -c "$1" /dev/zero; }
{
    printf 'TPUQ'
    words 0 0 0xE2 0x60 0x120 0x128 0x128 0x128 0x130 0x130 0x130 0x13D 0x143 0x143 0 0 0 0 0 2 0x60 0 0
    zeros 46
    words 0x7E 0x103 0x110 0xE2 0xF0
    zeros 120
    words 0; printf '\x53\x01A'; words 0 0x1234 0xF0 0xF0; printf '\x00'
    words 0; printf '\x53\x06System'; words 0 0x5678 0 0; printf '\x01'
    words 0; printf '\x4F\x01C'; words 0x152 0xFA 42 0
    words 0; printf '\x51\x01V\x00'; words 0 0 0 0x12A 0xFA
    words 0 0 0xFFFF 0xFFFF
    words 0 2 0 0
    printf '\x04'; words 0 0 0; printf '\x05A.PAS'
    words 0 0 3
    zeros 13
} >"$seeds/unitfile_tpuq/small.tpu"

# unitsrc_tpuq: two small units of the project's own sources, compiled by the real
# compiler when ../shared/tools is there (TPC for DOS, BPC -CP for protected mode), and a
# library of them before the separator with one of them after it.
tpc="$(cd "$(dirname "$0")/.." && pwd)/../shared/tools/tpc"
if [ -x "$tpc" ]; then
    mkdir -p "$seeds/unitsrc_tpuq"
    units=$(mktemp -d)
    cat >"$units/DEMO.PAS" <<'PAS'
unit Demo;

interface

uses Dos;

const
  Limit = 10;
  Greeting: string[5] = 'Hello';

type
  TShade = (Light, Dark);
  PPoint = ^TPoint;
  TPoint = object
    X, Y: Integer;
    constructor Init(AX, AY: Integer);
    function Sum: Integer; virtual;
  private
    Hidden: Word;
  end;
  TProc = procedure(const S: string; var N: Integer);

var
  Count: Integer;
  Shade: TShade;

function Twice(const A: array of Integer): Longint;
procedure Show(S: PChar);

implementation

constructor TPoint.Init(AX, AY: Integer);
begin
  X := AX; Y := AY; Hidden := 0;
end;

function TPoint.Sum: Integer;
begin
  Sum := X + Y;
end;

function Twice(const A: array of Integer): Longint;
var I: Integer; T: Longint;
begin
  T := 0;
  for I := 0 to High(A) do Inc(T, A[I]);
  Twice := 2 * T;
end;

procedure Show(S: PChar);
begin
  if S <> nil then Inc(Count);
end;

begin
  Count := Limit;
end.
PAS
    cat >"$units/SMALL.PAS" <<'PAS'
unit Small;
interface
function Half(N: Word): Word;
implementation
function Half(N: Word): Word; assembler;
asm
  mov ax, N
  shr ax, 1
end;
end.
PAS
    (cd "$units" && "$tpc" DEMO.PAS && "$tpc" SMALL.PAS && mkdir pm && cp DEMO.PAS pm/ &&
        cd pm && "$tpc" -b -CP DEMO.PAS) >/dev/null
    cp "$units/DEMO.TPU" "$seeds/unitsrc_tpuq/demo.tpu"
    cp "$units/SMALL.TPU" "$seeds/unitsrc_tpuq/small.tpu"
    cp "$units/pm/DEMO.TPP" "$seeds/unitsrc_tpuq/demo.tpp"
    { cat "$units/SMALL.TPU" "$units/DEMO.TPU"; printf '|#|'; cat "$units/DEMO.TPU"; } >"$seeds/unitsrc_tpuq/library"
    rm -rf "$units"
fi
