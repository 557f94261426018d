// Built by the 32-bit cross compiler only: every offset the emulated host
// reads records through is the one the record types lay out.
#include <cstddef>
#include <string_view>

#include "layout.h"
#include "records.h"
#include "text.h"

namespace {

// Checks the constants and the kind table of layout.h while compiling; nothing here runs, and a
// mismatch stops the build. Plain constants are compared with the record field or global value
// they stand for, then each table entry is checked by record size and by the name and offset of
// its callbacks and sources. Both sides come from the same compilation, so a failure points to a
// constant or entry tied to the wrong field. Names are compared here by their characters, because
// equal string literals need not share an address.
constexpr bool same(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

static_assert(layout::kLinkageGauges == offsetof(Linkage, gauges));
static_assert(layout::kImportTableHostTable == offsetof(ImportTable, host_table));
static_assert(layout::kGaugeElementsList == offsetof(GaugeHeader, elements_list));
static_assert(layout::kGaugeMouseAreas == offsetof(GaugeHeader, mouse_areas));
static_assert(layout::kGaugeServiceCallback == offsetof(GaugeHeader, service_callback));
static_assert(layout::kElementKind == offsetof(ElementHeader, kind));
static_assert(layout::kElementNextList == offsetof(ElementHeader, next_list));
static_assert(layout::kElementImageFlags == offsetof(ElementHeader, image_flags));
// The unqualified name on the right is the global one: of the layout namespace, only kKinds is
// brought into scope, further down. Importing the whole namespace would make such names ambiguous.
static_assert(layout::kImageFlagHidden == kImageFlagHidden);
static_assert(layout::kStringKind == kString);
static_assert(layout::kStringTextBuffer == offsetof(StringElement, text_buffer));
static_assert(layout::kStringBoxWidth == offsetof(StringElement, box_width));
static_assert(layout::kStringBoxHeight == offsetof(StringElement, box_height));
static_assert(layout::kStringFontName == offsetof(StringElement, font_name));
static_assert(layout::kFontNameBytes == kFontNameBytes);
static_assert(layout::kStringFontWeight == offsetof(StringElement, font_weight));
static_assert(layout::kStringFontCharset == offsetof(StringElement, font_charset));
static_assert(layout::kVarToken == offsetof(VarRecord, token));
static_assert(layout::kVarValue == offsetof(VarRecord, value));
static_assert(layout::kMouseAreaBytes == sizeof(MouseArea));
static_assert(layout::kMouseKind == offsetof(MouseArea, kind));
static_assert(layout::kMouseBox == offsetof(MouseArea, box));
static_assert(layout::kMouseFlags == offsetof(MouseArea, mouse_flags));
static_assert(layout::kMouseCallback == offsetof(MouseArea, callback));
// The end and child markers are tested together, so a failure here does not say which of the two
// differs.
static_assert(layout::kMouseEndKind == kMouseEnd && layout::kMouseChildKind == kMouseChild);
static_assert(layout::kHostTableSlots == kHostTableSlots);
static_assert(layout::kSlotSendEvent == kHostSlotSendEvent && layout::kSlotRefreshVar == kHostSlotRefreshVar);
static_assert(layout::kServiceInit == kServiceInit && layout::kServiceUpdate == kServiceUpdate);
static_assert(layout::kServiceDraw == kServiceDraw && layout::kServiceShutdown == kServiceShutdown);
static_assert(layout::kTextBufferBytes == kHostTextBufferBytes);

// Both parts are needed. The name alone cannot tell records apart, as needle, string and icon each
// have a field called source, and the offset alone would let a wrong name through.
constexpr bool field(const layout::Field& f, const char* name, size_t offset) {
    return same(f.name, name) && f.offset == offset;
}
using layout::kKinds;
static_assert(layout::kElementHeaderBytes == sizeof(ElementHeader) && layout::kUnknownKind.recordBytes == sizeof(ElementHeader));
// Indexing by the kind's own id also checks the order of the table: an entry in the wrong place is
// measured against another record's size. Where two records happen to be equally large, the field
// checks below may still tell them apart.
static_assert(kKinds[kStaticImage].recordBytes == sizeof(StaticImageElement));
static_assert(kKinds[kNeedle].recordBytes == sizeof(NeedleElement));
static_assert(kKinds[kString].recordBytes == sizeof(StringElement));
static_assert(kKinds[kSlider].recordBytes == sizeof(SliderElement));
static_assert(kKinds[kIcon].recordBytes == sizeof(IconElement));
static_assert(kKinds[kMovingImage].recordBytes == sizeof(MovingImageElement));
static_assert(kKinds[kSprite].recordBytes == sizeof(SpriteElement));
// A static image has no value to fetch, so there is no field to compare, only that both lists are
// empty.
static_assert(kKinds[kStaticImage].callbackCount == 0 && kKinds[kStaticImage].sourceCount == 0);
static_assert(field(kKinds[kNeedle].callbacks[0], "value_callback", offsetof(NeedleElement, value_callback)));
static_assert(field(kKinds[kNeedle].sources[0], "source", offsetof(NeedleElement, source)));
static_assert(field(kKinds[kString].callbacks[0], "value_callback", offsetof(StringElement, value_callback)));
static_assert(field(kKinds[kString].sources[0], "source", offsetof(StringElement, source)));
// The index matters as much as the field, since the list is in call order: x must come before y.
static_assert(field(kKinds[kSlider].callbacks[0], "x_callback", offsetof(SliderElement, x_callback)));
static_assert(field(kKinds[kSlider].callbacks[1], "y_callback", offsetof(SliderElement, y_callback)));
static_assert(field(kKinds[kSlider].sources[0], "x_source", offsetof(SliderElement, x_source)));
static_assert(field(kKinds[kSlider].sources[1], "y_source", offsetof(SliderElement, y_source)));
static_assert(field(kKinds[kIcon].callbacks[0], "value_callback", offsetof(IconElement, value_callback)));
static_assert(field(kKinds[kIcon].sources[0], "source", offsetof(IconElement, source)));
// These names are the same as the slider's, so if the two entries were swapped, only the sizes and
// offsets could show it.
static_assert(field(kKinds[kMovingImage].callbacks[0], "x_callback", offsetof(MovingImageElement, x_callback)));
static_assert(field(kKinds[kMovingImage].callbacks[1], "y_callback", offsetof(MovingImageElement, y_callback)));
static_assert(field(kKinds[kMovingImage].sources[0], "x_source", offsetof(MovingImageElement, x_source)));
static_assert(field(kKinds[kMovingImage].sources[1], "y_source", offsetof(MovingImageElement, y_source)));
static_assert(field(kKinds[kSprite].callbacks[0], "x_callback", offsetof(SpriteElement, x_callback)));
static_assert(field(kKinds[kSprite].callbacks[1], "y_callback", offsetof(SpriteElement, y_callback)));
// The sprite fills all three places of the array; a fourth callback would need a larger array in
// ElementKind.
static_assert(field(kKinds[kSprite].callbacks[2], "angle_callback", offsetof(SpriteElement, angle_callback)));
// Sources are held to the same x, y, angle order as the callbacks, so one index means the same
// quantity in both lists.
static_assert(field(kKinds[kSprite].sources[0], "x_source", offsetof(SpriteElement, x_source)));
static_assert(field(kKinds[kSprite].sources[1], "y_source", offsetof(SpriteElement, y_source)));
static_assert(field(kKinds[kSprite].sources[2], "angle_source", offsetof(SpriteElement, angle_source)));
// Holds only while kSprite is the highest id. A kind added after it needs a table entry, a new
// last id here and in layout.h, and checks of its own above.
static_assert(layout::kKindCount == kSprite + 1);

}  // namespace
