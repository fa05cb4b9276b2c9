// Signing and reading tickets (OpenSSL's HMAC and random bytes).
#include "server/ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "platform/replay/sha256.h"

namespace {

// Issues and checks tickets, dotted texts of five parts: the format "1", the key's id, a clock, a
// nonce and an HMAC-SHA256 over all before it. issue builds and signs such a text; read splits it,
// checks the form of each part, then the key, and last the signature. Bytes are written as
// lower-case hex throughout, which is the form read accepts.
std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Empty parts are kept, so n separators give n + 1 parts: "a..b" becomes "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool isHex(const std::string& text, std::size_t size) {
    if (text.size() != size) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// keyId_ is computed from the member key_, as the parameter has been moved from; key_ must
// therefore be declared before keyId_ in the class.
TicketSigner::TicketSigner(std::string key) : key_(std::move(key)), keyId_(sha256Hex(key_).substr(0, 8)) {}

std::string TicketSigner::mac(const std::string& text) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &size) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    return hex(out, size);
}

// read accepts the outcome if clock is not negative and nonce is "day" or 32 lower-case hex
// digits.
std::string TicketSigner::issue(std::int64_t clock, const std::string& nonce) const {
    const std::string signedPart = "1." + keyId_ + "." + std::to_string(clock) + "." + nonce;
    return signedPart + "." + mac(signedPart);
}

TicketSigner::Reading TicketSigner::read(const std::string& text, Ticket* ticket) const {
    const std::vector<std::string> parts = split(text, '.');
    if (parts.size() != 5 || parts[0] != "1" || !isHex(parts[1], 8) || !isHex(parts[4], 64)) {
        return Reading::Malformed;
    }
    std::int64_t clock = 0;
    const std::string& digits = parts[2];
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), clock);
    // from_chars stops at the first character that does not fit, so "12x" parses as 12 and is
    // caught by the end check; a value beyond 64 bits sets error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || clock < 0) {
        return Reading::Malformed;
    }
    if (parts[3] != "day" && !isHex(parts[3], 32)) return Reading::Malformed;
    if (parts[1] != keyId_) return Reading::Foreign;
    // Cuts off the dot and the 64 digits of the signature, 65 characters, leaving what issue
    // signed.
    const std::string expected = mac(text.substr(0, text.size() - 65));
    // CRYPTO_memcmp takes the same time wherever the texts differ. ticket is written after this
    // check alone.
    if (CRYPTO_memcmp(expected.data(), parts[4].data(), expected.size()) != 0) return Reading::Forged;
    ticket->clock = clock;
    ticket->nonce = parts[3];
    return Reading::Valid;
}

// Gives two digits a byte: 16 bytes make the 32 digits read wants in a nonce.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("no random bytes from the system");
    }
    return hex(random.data(), bytes);
}
