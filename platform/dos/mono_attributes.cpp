#include "platform/dos/mono_attributes.h"

std::uint8_t mono_attribute(std::uint8_t colour) {
    std::uint8_t blink = colour & 0x80;
    std::uint8_t background = (colour >> 4) & 0x07;
    std::uint8_t foreground = colour & 0x0F;
    if (background > 1) return std::uint8_t(blink | 0x70);
    if (foreground == background) return blink;
    return std::uint8_t(blink | (foreground > 8 ? 0x0F : 0x07));
}
