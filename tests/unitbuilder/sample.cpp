/*
 * Describes two small units, SYSTEM and DEMO, as specs with symbols and code, where DEMO also
 * lists SYSTEM as a unit it uses.
 */
#include "tests/unitbuilder/sample.h"

namespace unitbuilder {

UnitSpec SampleSystem() {
    UnitSpec s;
    s.name = "SYSTEM";
    s.checksum = 0x9373;
    HashTable hash{"hash", 6, {{"unit"}}};
    s.symbols.push_back(HashItem(hash));
    s.code = Bytes(32, 0xC3);
    return s;
}

UnitSpec SampleDemo() {
    UnitSpec s;
    s.name = "DEMO";
    s.checksum = 0x4D2A;
    // Repeats the checksum set in SampleSystem; change the two together.
    s.symbols.push_back(EntryItem(UnitEntry("uses.system", "SYSTEM", 0x9373)));
    s.symbols.push_back(HashItem(HashTable{"hash", 6, {{"unit"}, {"uses.system"}}}));
    UnitListRecord(s.unit_list, "DEMO");
    UnitListRecord(s.unit_list, "SYSTEM");
    s.code = {0x55, 0x89, 0xE5, 0x5D, 0xC3};
    return s;
}

}  // namespace unitbuilder
