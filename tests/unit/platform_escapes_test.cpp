// The escape parser: how printed bytes split into text, control bytes and sequences, whole
// however the bytes are cut into writes, and safe against any garbage.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/escapes.h"

namespace {

// Tokens written out compactly: T(text) C(hex) S(mark params final) O(final).
std::string describe(const EscapeToken& token) {
    // The longest control token, such as "C(0d)", needs six bytes with its end mark, and the
    // return copies it into a string before the buffer goes out of scope.
    char buffer[16];
    switch (token.kind) {
    case EscapeToken::kText:
        return "T(" + std::string(token.text, token.textLength) + ")";
    case EscapeToken::kControl:
        std::snprintf(buffer, sizeof buffer, "C(%02x)", token.control);
        return buffer;
    case EscapeToken::kSequence: {
        std::string out = "S(";
        if (token.privateMark != 0) out += token.privateMark;
        // A parameter left out of the input has the value -1, so "\x1b[;5H" is written as S(-1;5H)
        // and differs from an explicit zero.
        for (std::size_t i = 0; i < token.params.size(); ++i) {
            if (i > 0) out += ';';
            out += std::to_string(token.params[i]);
        }
        return out + token.finalByte + ")";
    }
    case EscapeToken::kOther:
        return std::string("O(") + token.finalByte + ")";
    }
    return "?";
}

// Feeds the pieces one after another into one parser. Text tokens that follow each other are
// joined, since where a write ends is not a boundary of the text.
std::vector<std::string> parse(const std::vector<std::string>& pieces) {
    // One parser takes all the pieces, because what it remembers from one feed to the next is the
    // thing under test.
    EscapeParser parser;
    std::vector<std::string> tokens;
    std::string text;
    // Closes the text gathered so far as one token. Empty text gives none, so two controls in a
    // row leave no T() between them.
    auto flush = [&] {
        if (!text.empty()) tokens.push_back("T(" + text + ")");
        text.clear();
    };
    for (const std::string& piece : pieces) {
        parser.feed(piece.data(), piece.size(), [&](const EscapeToken& token) {
            if (token.kind == EscapeToken::kText) {
                text.append(token.text, token.textLength);
            } else {
                // The text came before this token, so it has to be listed first.
                flush();
                tokens.push_back(describe(token));
            }
        });
    }
    // Text at the very end has no later token to push it out.
    flush();
    return tokens;
}

std::vector<std::string> parse(const std::string& bytes) { return parse(std::vector<std::string>{bytes}); }

// The inputs are made from string literals, so a case with a zero byte in it would be cut off
// there.
struct ParseCase {
    const char* name;
    std::string input;
    std::vector<std::string> tokens;
};

// Each row gives the bytes of one write and the tokens expected. A broken sequence leaves no trace
// of its parameters: in "\x1b[5\nX" the 5 vanishes, the newline comes out as a control and X is
// text again.
TEST(EscapeParser, SplitsBytesIntoTokens) {
    const ParseCase cases[] = {
        {"plain text", "Hello", {"T(Hello)"}},
        {"controls between text", "ab\r\ncd\x07", {"T(ab)", "C(0d)", "C(0a)", "T(cd)", "C(07)"}},
        {"clear", "\x1b[2J", {"S(2J)"}},
        {"locate", "\x1b[14;31H", {"S(14;31H)"}},
        {"no parameters", "\x1b[m", {"S(m)"}},
        {"missing first parameter", "\x1b[;5H", {"S(-1;5H)"}},
        {"missing last parameter", "\x1b[5;H", {"S(5;-1H)"}},
        {"private mark", "\x1b[>1h\x1b[>5l\x1b[?25l\x1b[=3h", {"S(>1h)", "S(>5l)", "S(?25l)", "S(=3h)"}},
        {"banner line", "\x1b[36mBGM\x1b[m use\r\n", {"S(36m)", "T(BGM)", "S(m)", "T( use)", "C(0d)", "C(0a)"}},
        {"other escape", "\x1b" "cX", {"O(c)", "T(X)"}},
        {"escape restarts an escape", "\x1b\x1b[1m", {"S(1m)"}},
        {"control byte breaks a sequence", "\x1b[5\nX", {"C(0a)", "T(X)"}},
        {"control byte after a lone escape", "\x1b\rY", {"C(0d)", "T(Y)"}},
        {"private mark after a digit", "\x1b[1>hZ", {"O(h)", "T(Z)"}},
        {"intermediate byte", "\x1b[1 qZ", {"O(q)", "T(Z)"}},
        {"double-byte text", "\x82\xdc\x82\xbd", {"T(\x82\xdc\x82\xbd)"}},
        {"trail byte that looks like ASCII", "\x83\x41", {"T(\x83\x41)"}},
        {"half-width katakana", "\xb1\xb2", {"T(\xb1\xb2)"}},
        {"lead byte without trail is dropped", "\x82 x\x82\n", {"T( x)", "C(0a)"}},
        {"lead byte before an escape is dropped", "\x82\x1b[mQ", {"S(m)", "T(Q)"}},
        {"delete is a control byte", "a\x7f", {"T(a)", "C(7f)"}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parse(c.input), c.tokens) << c.name;
    }
}

// The input mixes text, controls, sequences and double-byte characters, so the cuts fall inside
// every one of these.
TEST(EscapeParser, TokensDoNotDependOnWhereWritesEnd) {
    const std::string input =
        "path\x1b[5;32m\r\nloading\x82\xdc\x1b[m\x1b[>5h\x1b[>5l\r\x1b[0K\x82\xa0z\x1b[14;31Hok";
    const std::vector<std::string> whole = parse(input);
    // Cuts run from 1 to size - 1, so neither of the two pieces is empty.
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        EXPECT_EQ(parse({input.substr(0, cut), input.substr(cut)}), whole) << "cut at " << cut;
    }
    // With one byte to a write, a sequence such as "\x1b[14;31H" is spread over eight feeds, which
    // a single cut can't show.
    std::vector<std::string> bytes;
    for (char c : input) bytes.emplace_back(1, c);
    EXPECT_EQ(parse(bytes), whole);
}

// Calls feed directly, since parse() joins neighbouring text and would hide which call a character
// came out of. The lead byte 0x82 must be held back by the first call and come out with its trail
// in the second.
TEST(EscapeParser, DoubleByteCharacterSplitAcrossWritesComesOutWhole) {
    EscapeParser parser;
    std::vector<std::string> first;
    parser.feed("a\x82", 2, [&](const EscapeToken& t) { first.push_back(describe(t)); });
    EXPECT_EQ(first, std::vector<std::string>{"T(a)"});
    std::vector<std::string> second;
    parser.feed("\xdc", 1, [&](const EscapeToken& t) { second.push_back(describe(t)); });
    EXPECT_EQ(second, std::vector<std::string>{"T(\x82\xdc)"});
}

// Thirty digits would overflow an int, so the value must stop at 9999. Sixteen parameters are
// kept; a seventeenth turns the whole sequence into an "other" token, and the text after it is
// read normally.
TEST(EscapeParser, ParameterValuesAndCountsHaveACeiling) {
    EXPECT_EQ(parse("\x1b[123456789012345678901234567890m"), std::vector<std::string>{"S(9999m)"});
    std::string sixteen = "\x1b[";
    // Builds "\x1b[0;1;...;15" without a final byte, so that both checks below can go on from it.
    for (int i = 0; i < 16; ++i) sixteen.append(i ? ";" : "").append(std::to_string(i));
    EXPECT_EQ(parse(sixteen + "m"),
              std::vector<std::string>{"S(0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15m)"});
    // One parameter too many, and thousands of them: the sequence is ignored as a whole.
    EXPECT_EQ(parse(sixteen + ";16mX"), (std::vector<std::string>{"O(m)", "T(X)"}));
    std::string flood = "\x1b[";
    for (int i = 0; i < 5000; ++i) flood += "7;";
    EXPECT_EQ(parse(flood + "mX"), (std::vector<std::string>{"O(m)", "T(X)"}));
}

// Every third character is double-byte, which makes 6667 * 2 + 13333 = 26667 bytes. With at most
// 4098 bytes to a piece, the text must come out in at least seven.
TEST(EscapeParser, LongTextComesOutInBoundedPiecesOfWholeCharacters) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += i % 3 == 0 ? "\x82\xa0" : "k";
    EscapeParser parser;
    std::string joined;
    parser.feed(input.data(), input.size(), [&](const EscapeToken& token) {
        // Inside the lambda a failed ASSERT only leaves this one call; the feed goes on.
        ASSERT_EQ(token.kind, EscapeToken::kText);
        EXPECT_LE(token.textLength, 4098u);
        // A piece never ends on a lead byte whose trail is in the next piece.
        std::size_t i = 0;
        while (i < token.textLength) i += isShiftJisLead(static_cast<std::uint8_t>(token.text[i])) ? 2 : 1;
        // A lead byte at the end would carry i one past the length: a five-byte piece ending on a
        // lead gives 6.
        EXPECT_EQ(i, token.textLength);
        joined.append(token.text, token.textLength);
    });
    // Checks that nothing was lost, repeated or reordered between the pieces.
    EXPECT_EQ(joined, input);
}

// Checks rules that hold for any input instead of exact tokens. The seed is fixed, so a failing
// run can be repeated.
TEST(EscapeParser, RandomGarbageGivesOnlyWellFormedTokens) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage(100000, '\0');
    for (char& c : garbage) c = static_cast<char>(byte(random));
    // Escapes, brackets and digits more often, so long sequences really occur.
    for (std::size_t i = 0; i < garbage.size(); i += 7) garbage[i] = "\x1b[;0>\x82"[i % 6];

    EscapeParser parser;
    std::size_t textBytes = 0;
    std::size_t position = 0;
    // Zero is a possible length, so empty writes are tried too; they only cost the loop another
    // turn.
    std::uniform_int_distribution<std::size_t> pieceLength(0, 300);
    while (position < garbage.size()) {
        const std::size_t length = std::min(pieceLength(random), garbage.size() - position);
        parser.feed(garbage.data() + position, length, [&](const EscapeToken& token) {
            switch (token.kind) {
            case EscapeToken::kText:
                for (std::size_t i = 0; i < token.textLength; ++i) {
                    const auto b = static_cast<std::uint8_t>(token.text[i]);
                    EXPECT_FALSE(b < 0x20 || b == 0x7F || b == 0x1B) << "control byte in text";
                    // A lead byte must have its trail in the same token. The ++i below steps over
                    // that trail, so it is not taken for the start of another character.
                    if (isShiftJisLead(b)) {
                        ASSERT_LT(i + 1, token.textLength);
                        EXPECT_TRUE(isShiftJisTrail(static_cast<std::uint8_t>(token.text[++i])));
                    }
                }
                textBytes += token.textLength;
                break;
            case EscapeToken::kControl:
                // The escape byte is below 0x20 but starts a sequence, so it must not appear as a
                // control; the next line checks that.
                EXPECT_TRUE(token.control < 0x20 || token.control == 0x7F);
                EXPECT_NE(token.control, 0x1B);
                break;
            case EscapeToken::kSequence:
                EXPECT_LE(token.params.size(), 16u);
                // The limits are those of the ceiling test above, with -1 for a parameter left
                // out.
                for (int p : token.params) {
                    EXPECT_GE(p, -1);
                    EXPECT_LE(p, 9999);
                }
                EXPECT_GE(token.finalByte, 0x40);
                EXPECT_LE(token.finalByte, 0x7E);
                break;
            case EscapeToken::kOther:
                break;
            }
        });
        position += length;
    }
    // Without this, a parser that gave no text at all would pass, as the checks above run only on
    // tokens that arrive.
    EXPECT_GT(textBytes, 0u);
}

}  // namespace
