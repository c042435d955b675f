// The tests' MSB-first bit writer, as the -lh5- stream is read: the decoder tests' hand-built
// streams and the payload writer's literal streams both go through it.
#pragma once

#include <cstdint>
#include <vector>

struct TestBitWriter {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    // The low n bits of value, the highest first.
    void put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++bits == 8) {
                out.push_back(std::uint8_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    }
    // The bytes so far, the last one filled up with zero bits.
    std::vector<std::uint8_t> finish() {
        if (bits) put(0, 8 - bits);
        return out;
    }
};
