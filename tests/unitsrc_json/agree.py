"""Compares a unitsrc --json document of one unit with upeek's listings of the same
unit, field by field: the names and kinds of the declarations, the code, const and var
blocks, and the relocation records' places and targets.

    agree.py DOCUMENT INTERFACE_LISTING FULL_LISTING TABLES_LISTING

INTERFACE_LISTING is upeek's default listing, FULL_LISTING that of /NI (the whole table
of names), TABLES_LISTING that of /NDCVRO. Exits 0 when they agree; otherwise prints the
differences and exits 1."""
import json
import re
import sys

DECL = re.compile(r"^  ([A-Za-z_@$][\w@$]*)(=|:|;$)")  # a name, and = : or ; after it
ROUTINE = re.compile(r"^(procedure|function|constructor|destructor)\s+([A-Za-z_@$][\w@$.]*)")


def listed_decls(path):
    """(kind, name) of each declaration that a names listing shows."""
    section, out = None, set()
    for line in open(path, encoding="latin-1").read().splitlines():
        if line.startswith("Unit  ") or line.startswith("Uses  "):
            out.add(("uses", line[6:].split(";")[0].split("\t")[0].strip()))
            section = "uses"
            continue
        if section == "uses" and line.startswith("  ,"):  # a further used unit
            out.add(("uses", line[3:].split("\t")[0].strip()))
            continue
        if line in ("Const", "const", "type", "var"):
            section = line.lower()
            continue
        if line in ("memory array", "port array", "system allocator"):
            section = "special"
            continue
        m = ROUTINE.match(line)
        if m:
            # The built-in routines of SYSTEM are listed as specials.
            out.add(("special" if "{ Special index" in line else "routine", m.group(2)))
            section = None
            continue
        m = DECL.match(line)
        if m and section and m.group(1) != "end":  # "  end;" closes a record
            name, mark = m.groups()
            kind = {"const": "const" if mark == "=" else "typed_const", "type": "type", "var": "var",
                    "special": "special"}[section]
            out.add((kind, name))
    return out


def doc_decls(decls):
    kinds = {"uses", "const", "typed_const", "type", "var", "routine", "special"}
    return {(d["kind"]["name"], d["name"]) for d in decls if d["kind"]["name"] in kinds and not d.get("enumerated")}


BLOCK_LINE = re.compile(r"^\s+([0-9A-F]+)\s+([0-9A-F]+)\s+([0-9A-F]+)\s+([0-9A-F]+) ")
RELOC_LINE = re.compile(r"^\s*([0-9A-F]+):([0-9A-F]{4}) (.*)$")
KINDS = {"Relative": "relative", "Offset": "offset", "Segment": "segment", "Pointer": "pointer"}
AREAS = [("CS Const", "cs_const"), ("DS Const", "ds_const"), ("Code", "code"), ("Var", "var")]


def listed_tables(path):
    blocks = {"code": [], "const": [], "var": []}
    relocs = {"code": [], "const": []}
    section = None
    for line in open(path, encoding="latin-1").read().splitlines():
        if line in ("Code blocks", "Const blocks", "Var blocks"):
            section = ("blocks", line.split()[0].lower())
            continue
        if line.startswith("Code segment relocation records"):
            section = ("relocs", "code")
            continue
        if line.startswith("Const segment relocation records"):
            section = ("relocs", "const")
            continue
        if not section:
            continue
        if section[0] == "blocks":
            m = BLOCK_LINE.match(line)
            if m:
                blocks[section[1]].append(tuple(int(g, 16) for g in m.groups()))
            continue
        m = RELOC_LINE.match(line)
        if not m:
            continue
        block, position, rest = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
        if rest.startswith("Coproc"):
            relocs[section[1]].append((block, position, "coprocessor"))
            continue
        kind_word, rest = rest.split(None, 1)
        area = next(a for text, a in AREAS if rest.startswith(text))
        rest = rest[len(next(text for text, a in AREAS if a == area)):].split()
        unit, target = rest[0], " ".join(rest[1:])
        relocs[section[1]].append((block, position, KINDS[kind_word], area, unit, target))
    return blocks, relocs


def doc_target(r):
    if r["kind"]["name"] == "coprocessor":
        return (r["block"], r["position"], "coprocessor")
    if r["area"]["name"] == "code":
        target = ("%X:%04X" % (r["code"]["block"], r["code"]["offset"])) if "code" in r else "entry%04X" % r["target_block"]
    else:
        target = "%X:%04X" % (r["target_block"], r["target_offset"])
    return (r["block"], r["position"], r["kind"]["name"], r["area"]["name"], r["unit"] or "(damaged)", target)


def main():
    doc = json.load(open(sys.argv[1], encoding="utf-8"))
    unit = doc["units"][0]
    problems = []

    def compare(what, ours, theirs):
        if ours != theirs:
            problems.append("%s differ:\n  only in the document: %s\n  only in upeek's listing: %s"
                            % (what, sorted(set(ours) - set(theirs))[:10], sorted(set(theirs) - set(ours))[:10]))

    compare("interface declarations", doc_decls(unit["interface"]), listed_decls(sys.argv[2]))
    compare("declarations of the whole table", doc_decls(unit["interface"] + unit["implementation"]),
            listed_decls(sys.argv[3]))
    blocks, relocs = listed_tables(sys.argv[4])
    for part in ("code", "const", "var"):
        ours = [(b["number"], b["bytes"], b["relocrecs"], b["owner"]) for b in unit[part + "_blocks"]]
        compare(part + " blocks", ours, blocks[part])
    for part in ("code", "const"):
        compare(part + " relocation records", [doc_target(r) for r in unit[part + "_relocations"]], relocs[part])
    if not any(relocs.values()) and not any(blocks.values()):
        problems.append("upeek's listing holds no block and no relocation record: nothing was compared")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
