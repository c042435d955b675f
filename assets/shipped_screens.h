// The stub's two shipped screens, drawn in code: the title page (kept raw) and the main screen
// (kept crunched). sfx_make_assets writes them to assets/; the tests check that the files there
// are what this code draws, and the builder can start new screens from them.
//
// Data model: a ShippedScreen is 4000 bytes, 2000 cells row by row from the top left, each a
// code page 437 character then its attribute, the grid's own layout.
//
// The main screen's panel, labels and bar sit in the cells the progress panel writes beside,
// so only its row-25 banner is free wording.
#pragma once

#include <cstdint>

struct ShippedScreen {
    std::uint8_t bytes[4000];
};

ShippedScreen shipped_main_screen();
ShippedScreen shipped_title_screen();

// The screens of an installer whose author gave none (sfxkit build draws them from the title
// text, code page 437, zero-terminated): the same main screen with banner on row 25 in place of
// the shipped one (cut at the row's end), and a title page that frames the title (cut to fit)
// above the hint to press a key. Neither carries anything of the shipped art's own wording.
ShippedScreen main_screen_with_banner(const char* banner);
ShippedScreen plain_title_screen(const char* title);
