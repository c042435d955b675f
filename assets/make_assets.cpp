// Writes the stub's two shipped screens as assets/title.bin (raw cells) and assets/main.crn
// (crunched, padded to exactly the length the settings block reserves).
//
// Usage: sfx_make_assets <output directory>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/shipped_screens.h"
#include "encode/crunch.h"
#include "payload/settings.h"

namespace {

// Written beside the target and renamed over it, so a failed run leaves the old file whole.
bool write_file(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "sfx_make_assets: cannot create %s\n", temporary.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "sfx_make_assets: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfx_make_assets <output directory>\n");
        return 2;
    }
    std::string dir = argv[1];
    ShippedScreen main = shipped_main_screen();
    std::uint8_t crunched[settings_main_image_bytes];
    int needed = 0;
    if (crunch_screen(main.bytes, crunched, settings_main_image_bytes, settings_main_image_bytes,
                      &needed) < 0) {
        std::fprintf(stderr,
                     "sfx_make_assets: the main screen crunches to %d bytes, %d more than the "
                     "%d its slot holds; shorten the banner\n",
                     needed, needed - settings_main_image_bytes, settings_main_image_bytes);
        return 1;
    }
    ShippedScreen title = shipped_title_screen();
    if (!write_file(dir + "/title.bin", title.bytes, sizeof title.bytes)) return 1;
    if (!write_file(dir + "/main.crn", crunched, sizeof crunched)) return 1;
    std::printf("main screen: %d bytes of code, padded to %d\n", needed, settings_main_image_bytes);
    return 0;
}
