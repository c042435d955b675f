// The seed of a test's random cases, replayable: each run draws a fresh seed, unless
// SFX_TEST_SEED is set, and every failure the test reports while the RandomSeed lives says
// which seed it was and how to run it again:
//
//     RandomSeed seed;
//     std::mt19937 rng(seed.value);
//
//     ... Failure ... random seed 123456789: SFX_TEST_SEED=123456789 replays it
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

inline unsigned random_seed_value() {
    if (const char* fixed = std::getenv("SFX_TEST_SEED"); fixed != nullptr && *fixed != '\0')
        return unsigned(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

struct RandomSeed {
    explicit RandomSeed(const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : value(random_seed_value()),
          trace(file, line,
                "random seed " + std::to_string(value) +
                    ": SFX_TEST_SEED=" + std::to_string(value) + " replays it") {}
    RandomSeed(const RandomSeed&) = delete;
    RandomSeed& operator=(const RandomSeed&) = delete;

    const unsigned value;
    const ::testing::ScopedTrace trace;
};
