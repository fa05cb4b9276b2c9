// The window host's terminal output filter: whatever the game prints (file names and texts from
// data files included), only text, CR, LF, TAB, BS and the few harmless sequences it rebuilds
// reach the user's terminal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/sdl/sdl_host.h"

namespace {

int gCapture = -1;  // a memory file standing as standard output

std::string captured() {
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(gCapture, buffer, sizeof buffer, offset)) > 0; offset += got) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool digitsThen(const std::string& text, std::size_t& i, char final) {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start && i < text.size() && text[i] == final;
}

// Length of the harmless sequence at i (text[i] is ESC), or 0 when it is none of them.
std::size_t harmlessAt(const std::string& text, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= text.size() || text[j] != '[') return 0;
    ++j;
    if (j < text.size() && (text[j] == 'H' || text[j] == 'K' || text[j] == 'm')) return j + 1 - i;
    if (text.compare(j, 2, "2J") == 0) return j + 2 - i;
    std::size_t k = j;
    if (digitsThen(text, k, 'K') && k - j == 1 && text[j] <= '2') return k + 1 - i;
    k = j;
    if (digitsThen(text, k, ';') && (++k, digitsThen(text, k, 'H'))) return k + 1 - i;
    k = j;
    // Colours: numbers of at most two digits separated by ";".
    for (;;) {
        std::size_t start = k;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
        if (k == start || k - start > 2 || k >= text.size()) return 0;
        if (text[k] == 'm') return k + 1 - i;
        if (text[k] != ';') return 0;
        ++k;
    }
}

void checkHarmless(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            std::size_t length = harmlessAt(text, i);
            FUZZ_CHECK(length > 0);
            i += length;
            continue;
        }
        FUZZ_CHECK(byte >= 0x20 || byte == '\r' || byte == '\n' || byte == '\t' || byte == '\b');
        FUZZ_CHECK(byte != 0x7F);
        // No C1 control character (U+0080 to U+009F) in the UTF-8.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            FUZZ_CHECK(next < 0x80 || next > 0x9F);
        }
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStartInput();
    if (gCapture < 0) {
        std::fflush(stdout);
        gCapture = ::memfd_create("terminal", 0);
        if (gCapture < 0 || ::dup2(gCapture, STDOUT_FILENO) < 0) {
            std::perror("meridoka fuzz: capture");
            std::abort();
        }
    }
    std::fflush(stdout);
    if (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
    terminalWrite(reinterpret_cast<const char*>(data), size);
    // An escape left open at the input's end is closed, so the next input starts afresh.
    terminalWrite("\x1b" "c", 2);
    checkHarmless(captured());
    return 0;
}
