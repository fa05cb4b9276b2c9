// The TextScreen emulator fed any bytes: the screen must stay whole, and bytes written one at a
// time (a sequence or a double-byte character split over writes) must give the same screen as
// the same bytes written at once.
#include "fuzz_support.h"
#include "platform/kit/sjis.h"
#include "machine/textscreen.h"

namespace {

bool sameCell(const TextCell& a, const TextCell& b) {
    return a.code == b.code && a.wideRight == b.wideRight && a.colour == b.colour &&
           a.reverse == b.reverse && a.blink == b.blink && a.underline == b.underline;
}

TextScreen gWhole;
TextScreen gByByte;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    const char* bytes = reinterpret_cast<const char*>(data);
    gWhole.reset();
    gByByte.reset();
    gWhole.feed(bytes, size);
    for (std::size_t i = 0; i < size; ++i) gByByte.feed(bytes + i, 1);
    fuzzCheckTextScreen(gWhole);
    FUZZ_CHECK(gWhole.cursorRow() == gByByte.cursorRow());
    FUZZ_CHECK(gWhole.cursorColumn() == gByByte.cursorColumn());
    FUZZ_CHECK(gWhole.cursorVisible() == gByByte.cursorVisible());
    FUZZ_CHECK(gWhole.functionKeyLineVisible() == gByByte.functionKeyLineVisible());
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            FUZZ_CHECK(sameCell(gWhole.cell(row, column), gByByte.cell(row, column)));
        }
    }
    // The text dump converts whatever the cells hold.
    gTextScreen.feed(bytes, size);
    (void)textScreenAsUtf8();
    return 0;
}
