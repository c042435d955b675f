// The colour screen's attributes as the monochrome adapter (video mode 7) is to show them.
//
// The adapter knows few attributes: 07h normal, 0Fh intense, 70h reverse video, 00h nothing
// shown, 01h underlined, and the blink bit; a colour attribute copied as it is shows blue text
// underlined and most backgrounds not at all, so a field in a box vanishes. The screens put
// light text on a black or blue backdrop and boxes and fields of other backgrounds on it, so:
//
//   colour attribute (background, foreground)       monochrome
//   black or blue, the foreground the same           00h  nothing shows, as in colour
//   black or blue, a bright foreground (8h-Fh)       0Fh  intense (dark grey, 8h, stays normal)
//   black or blue, any other foreground              07h  normal (blue text is not underlined)
//   green, cyan, red, magenta, brown or grey         70h  reverse video: boxes stand out
//   the blink bit (80h)                              kept
//
// So the destination field (grey on blue) shows as a dark slot in its box (cyan), the title's
// picture normal and intense. Attributes the adapter shows already (00h, 07h, 0Fh, 70h, with
// blink) come out as they are, so the screen found at the start can be mapped again unharmed.
#pragma once

#include <cstdint>

std::uint8_t mono_attribute(std::uint8_t colour);
