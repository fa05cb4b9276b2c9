// The machine's key buffer: the presses not yet read, oldest first. It holds sixteen presses, as
// the machine's did; a press that finds it full is lost, as it was there.
#pragma once

#include <array>
#include <cstddef>

#include "platform/kit/kit.h"
#include "machine/machine.h"

class KeyBuffer {
public:
    static constexpr std::size_t kCapacity = 16;

    // Adds the press at the end; returns false (and drops it) when the buffer is full.
    bool push(KeyPress key) {
        if (count_ == kCapacity) return false;
        keys_[(first_ + count_) % kCapacity] = key;
        ++count_;
        return true;
    }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }
    std::size_t size() const { return count_; }
    // Removes and returns the oldest press; the buffer must not be empty.
    KeyPress pop() {
        const KeyPress key = keys_[first_];
        first_ = (first_ + 1) % kCapacity;
        --count_;
        return key;
    }
    void clear() { first_ = count_ = 0; }

private:
    std::array<KeyPress, kCapacity> keys_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};
