// Framed boxes and the modal screens built on them.
//
// Data model: draw_box (x1, y1, x2, y2) covers columns x1 to x2 + 1 and rows y1 to y2, all at the
// given attribute:
//
//   column:  x1     x1+1   x1+2 .. x2-1   x2     x2+1
//   row y1   space  0xDA   0xC4           0xBF   space
//   inside   space  0xB3   space          0xB3   space
//   row y2   space  0xC0   0xC4           0xD9   space
//
// and a drop shadow: columns x2 + 2 and x2 + 3 of rows y1 + 1 to y2, and columns x1 + 2 to
// x2 + 3 of row y2 + 1, get attribute 0x08 and keep their characters, so what lies there shows
// through dimmed. Calls keep x2 >= x1 + 2, y2 >= y1 + 1 and the shadow on the screen; cells that
// would still fall outside the grid are dropped.
//
// Alert boxes (the message box and the overwrite question) put their lines from column 5 and
// keep a blank cell between a line and the right frame: the frame stands in column 75, or
// further right for a longer line, up to column 77 (the shadow then reaches column 80); a line
// longer than 71 characters is cut there, and a longer path keeps its end behind "...".
//
// message_box and ask_overwrite are modal: each saves the whole screen into their one snapshot
// (static storage, so showing one can never fail), waits for one key and puts every cell back.
// show_completion leaves its box up; the run restores its own snapshot after it.
#pragma once

#include <cstdint>

void draw_box(int x1, int y1, int x2, int y2, std::uint8_t attribute);
// One line, or two when second is not nullptr (an empty second line still takes two-line
// geometry). Waits for any key.
void message_box(const char* first, const char* second);
// What the user said about a file that exists already; the two "all" answers hold for every
// later file of the run too.
enum class OverwriteAnswer : std::uint8_t { overwrite, keep, overwrite_all, keep_all };
// Asks whether the existing file at path may be replaced: Y or Enter overwrites, N or Esc keeps
// it, A and K say the same for the rest of the run. Any other key (an extended one with its scan
// code) sounds the bell and the question stays.
OverwriteAnswer ask_overwrite(const char* path);
// The completion box centred on the text's length, then one key.
void show_completion(const char* text);

// What message_box, ask_overwrite and show_completion draw, without saving the screen or
// waiting: the run's last box, and pictures of the screens.
void draw_message_box(const char* first, const char* second);
void draw_overwrite_question(const char* path);
void draw_completion(const char* text);
