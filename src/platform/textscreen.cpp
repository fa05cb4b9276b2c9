// UNBUILT: placeholder. Replace it whole.
#include "platform/textscreen.h"
TextScreen gTextScreen;
TextScreen::TextScreen() {}
void TextScreen::feed(const char*, std::size_t) {}
