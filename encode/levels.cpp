#include "encode/levels.h"

namespace {

const EncodeLevel levels[] = {
    {4, 16, false, 0, 0, 4096, 8},      // 1
    {8, 32, true, 0, 0, 4096, 8},       // 2
    {16, 64, true, 0, 0, 2048, 16},     // 3
    {64, 128, true, 0, 0, 2048, 16},    // 4
    {256, 256, true, 0, 0, 1024, 32},   // 5
    {32, 64, false, 1, 1, 2048, 8},     // 6
    {128, 256, false, 2, 1, 1024, 32},  // 7
    {256, 256, false, 3, 2, 512, 64},   // 8
    {4096, 256, false, 4, 3, 256, 128}, // 9
};
static_assert(sizeof levels / sizeof levels[0] == encode_level_max - encode_level_min + 1);

} // namespace

const EncodeLevel& encode_level(int level) {
    if (level < encode_level_min) level = encode_level_min;
    if (level > encode_level_max) level = encode_level_max;
    return levels[level - encode_level_min];
}
