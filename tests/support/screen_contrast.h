// How well a cell's character stands out from its ground: the contrast ratio of the two colours
// of its attribute (1 to 21, as the web's accessibility guidelines measure it) in the PC's own
// palette, which the DOS screen and a terminal with 24-bit colour both show. 4.5 is the least
// for ordinary text.
#pragma once

#include <cmath>
#include <cstdint>

inline double pc_colour_luminance(int colour) {
    // The sixteen colours of the PC palette, as 0xRRGGBB (brown's green halved).
    static constexpr std::uint32_t palette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    auto linear = [](std::uint32_t c) {
        double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    std::uint32_t rgb = palette[colour & 15];
    return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

inline double attribute_contrast(std::uint8_t attribute) {
    double a = pc_colour_luminance(attribute & 0x0F), b = pc_colour_luminance(attribute >> 4 & 7);
    return (std::fmax(a, b) + 0.05) / (std::fmin(a, b) + 0.05);
}
