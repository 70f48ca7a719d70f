// The JSON document of units: {"format": "tpkit-unit", "version": 1, "units": [...]},
// one object per unit with all that the model and the unit's tables hold. Its fields
// are described in docs/unit-json.md; docs/unit-schema.json is its schema.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unitsrc/asm/listing.h"
#include "unitsrc/json/writer.h"
#include "unitsrc/model/model.h"
#include "unitsrc/model/tables.h"

namespace unitsrc::json {

constexpr int kDocumentVersion = 1;

// The opening of the document, up to the list of units.
void BeginDocument(Writer& w);
// One unit; code, when given, adds to each code block that it lists the instructions of
// its listing: each at its offset in the block, with its bytes, its text as the listing
// writes it, and the fixups that land in it (the place in the block and the target as
// written). Comment lines are left out.
void WriteUnit(Writer& w, const Unit& unit, const UnitTables& tables, const disasm::AsmUnit* code = nullptr);
// The close of the list and of the document, and a line end.
void EndDocument(Writer& w);

}  // namespace unitsrc::json
