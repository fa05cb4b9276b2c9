// Whether this build runs under AddressSanitizer, which reserves terabytes of address space: a
// limit on a check's address space cannot be set there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MERIDOKA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERIDOKA_ADDRESS_SANITIZER 1
#endif
#endif
