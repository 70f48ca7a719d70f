/*
 * Writes pieces that the listings share: a name or the damage marker, a section's opening, whose
 * result tells the caller whether to go on, and a block's owner.
 */
#include "upeek/listings/tables.h"

#include "upeek/listings/sections.h"

namespace upeek {

std::string_view NameOrDamaged(const ImageView& v, std::uint32_t ofs) {
    return NameFits(v, ofs) ? Name(v, ofs) : kDamaged;
}

bool SectionStart(Listing& l, std::string_view title, bool empty) {
    Line(l);
    Line(l, title);
    if (empty) Line(l, "(none)");
    return !empty;
}

void WriteBlockOwner(Listing& l, Loader& loader, bool code, std::uint16_t owner) {
    if (code)
        WriteCodeOwner(l, loader, owner);
    else
        WriteConstOwner(l, loader, owner);
}

}  // namespace upeek
