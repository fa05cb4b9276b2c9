// A game source that reaches for the host kit: it must not compile (see tests/CMakeLists.txt).
#include "platform/kit/sjis.h"
