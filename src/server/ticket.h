// Tickets: a clock the server dealt for one game, signed so that the server knows it again.
// A game played from a ticket's clock could not have chosen its blocks, so it is ranked
// whenever it arrives within the ticket's lifetime; the day's challenge is a ticket everyone
// shares.
//
// The form, one word of letters, digits and dots: "1.KEYID.CLOCK.NONCE.MAC". KEYID names the
// key (the first 8 hex digits of its SHA-256), CLOCK is the seconds since 1970 the game starts
// from, NONCE 32 random hex digits for a single-use ticket or "day" for a day's challenge, MAC
// the HMAC-SHA256 under the key of everything before it, in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Ticket {
    std::int64_t clock = 0;
    std::string nonce;
    bool shared() const { return nonce == "day"; }  // the day's challenge: not single-use
};

class TicketSigner {
public:
    // key: the secret, any bytes (the server keeps 64 hex digits in its database).
    explicit TicketSigner(std::string key);

    std::string issue(std::int64_t clock, const std::string& nonce) const;

    enum class Reading { Valid, Malformed, Foreign, Forged };
    // Valid fills *ticket; Foreign: signed with another key; Forged: our key's name, a wrong
    // signature; Malformed: not a ticket at all.
    Reading read(const std::string& text, Ticket* ticket) const;

    const std::string& keyId() const { return keyId_; }

private:
    std::string mac(const std::string& text) const;

    std::string key_;
    std::string keyId_;
};

// `bytes` random bytes from the system's generator, as hex digits.
std::string randomHex(std::size_t bytes);
