// The host kit: what only the hosts need (Shift-JIS conversion, Unifont glyphs, frame
// composition, the PNG writer, the key buffer and the key of each character). The game library
// does not link it; every kit header includes this one, so game code that reaches for the kit
// stops the build here rather than at a review.
#pragma once

#ifndef MERIDOKA_HOST_KIT
#error "a host kit header included outside the hosts: the game library does not link the host kit"
#endif
