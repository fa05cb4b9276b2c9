// SHA-256 against the standard's own examples, across the block boundaries, and fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "platform/replay/sha256.h"

// Fixed digests pin down the one-shot sha256Hex, which then serves as the reference for a Sha256
// object fed through add and closed by finishHex.
TEST(Sha256, GivesTheStandardDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7);
    // Padding takes at least nine bytes of a 64-byte block, so 55 is the longest input that still
    // ends in one block and 56 needs a second; 119 is 64 + 55.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 128u, 300u}) {
        const std::string whole = text.substr(0, length);
        for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{64}, length / 2}) {
            Sha256 hash;
            // substr shortens the last piece: length 65 cut by 64 gives 64 bytes, then 1.
            for (std::size_t at = 0; at < length; at += cut) hash.add(std::string_view(whole).substr(at, cut));
            EXPECT_EQ(hash.finishHex(), sha256Hex(whole)) << length << " in pieces of " << cut;
        }
    }
}
