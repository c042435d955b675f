// Writes the stub's two shipped screens crunched, as assets/title.crn (its code alone) and
// assets/main.crn (padded to exactly 469 bytes: what the main screen may take in a stub of the
// first layout, so the shipped one fits there too), which the settings block's pool holds, and
// the title page's raw cells as assets/title.bin, which the demo's settings file names.
//
// Usage: sfx_make_assets <output directory>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/shipped_screens.h"
#include "encode/crunch.h"
#include "payload/settings.h"

namespace {

constexpr int main_bytes = 469;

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
    std::uint8_t crunched[main_bytes];
    int needed = 0;
    if (crunch_screen(main.bytes, crunched, main_bytes, main_bytes, &needed) < 0) {
        std::fprintf(stderr,
                     "sfx_make_assets: the main screen crunches to %d bytes, %d more than the "
                     "%d its slot holds; shorten the banner\n",
                     needed, needed - main_bytes, main_bytes);
        return 1;
    }
    ShippedScreen title = shipped_title_screen();
    std::uint8_t title_code[settings_pool_code_bytes];
    const int title_bytes =
        crunch_screen(title.bytes, title_code, settings_pool_code_bytes - main_bytes, 0);
    if (title_bytes < 0) {
        std::fprintf(stderr, "sfx_make_assets: the title page does not fit the pool beside the "
                             "main screen\n");
        return 1;
    }
    if (!write_file(dir + "/title.crn", title_code, std::size_t(title_bytes))) return 1;
    if (!write_file(dir + "/title.bin", title.bytes, sizeof title.bytes)) return 1;
    if (!write_file(dir + "/main.crn", crunched, sizeof crunched)) return 1;
    std::printf("title page: %d bytes of code; main screen: %d bytes of code, padded to %d\n",
                title_bytes, needed, main_bytes);
    return 0;
}
