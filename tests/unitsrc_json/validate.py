"""Checks documents of unitsrc --json: each parses strictly (no key twice in an object,
no NaN or Infinity), validates against docs/unit-schema.json, and every string
constant's text is its raw bytes read as code page 437.

    validate.py SCHEMA DOCUMENT...

Exits 0 when all pass; otherwise prints what failed and exits 1."""
import copy
import json
import sys

import jsonschema


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key stands twice in one object: %r" % keys)
    return dict(pairs)


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def values(node):
    if isinstance(node, dict):
        if node.get("kind") == "string" and "bytes" in node:
            yield node
        for v in node.values():
            yield from values(v)
    elif isinstance(node, list):
        for v in node:
            yield from values(v)


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []
    for path in sys.argv[2:]:
        raw = open(path, "rb").read()
        try:
            doc = json.loads(raw.decode("utf-8", errors="strict"), object_pairs_hook=no_duplicates,
                             parse_constant=reject_constant)
        except ValueError as e:
            failures.append("%s: %s" % (path, e))
            continue
        for error in validator.iter_errors(doc):
            failures.append("%s: %s: %s" % (path, list(error.absolute_path), error.message[:300]))
        for v in values(doc):
            if bytes.fromhex(v["bytes"]).decode("cp437") != v["text"]:
                failures.append("%s: %r is not %s in code page 437" % (path, v["text"], v["bytes"]))
        # The schema bites: the same document with one field retyped must fail.
        if doc.get("units"):
            broken = copy.deepcopy(doc)
            broken["units"][0]["checksum"] = str(broken["units"][0]["checksum"])
            if validator.is_valid(broken):
                failures.append("%s: the schema takes a checksum given as a string" % path)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
