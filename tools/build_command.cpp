// The command line of sfxkit build.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <memory>

#include "tools/build.h"
#include "tools/settings_options.h"

namespace {

// The variables the parser writes into. add_build_command keeps them in a shared pointer, because
// parsing happens after that function has returned.
struct BuildCommand {
    BuildOptions options;
    SettingsFlags flags;
    // Kept apart from the settings so that an image counts as chosen only when its option was
    // used.
    std::string title_image, main_image;
    // Indexed by the level itself, hence the extra element; index 0 is unused.
    bool level[encode_level_max + 1] = {};
};

const std::array<std::string, settings_text_count> text_help = {
    "Printed on the console when the installer ends",
    "Shown in the box after a run without damage",
    "The destination directory offered (upper-cased)",
    "Row 1 of the main screen",
    "Who to call: shown after damage",
};

// A count of threads: 0 (every core) to 1024, said in words rather than the parser's range of
// every representable number.
const CLI::Validator thread_count(
    [](std::string& text) {
        // stol stops at the first character it cannot use, so used shows whether the whole text
        // was a number: "4x" leaves it at 1 against a size of 2 and is refused.
        std::size_t used = 0;
        // Starting at -1 refuses an empty text, where the conversion throws and used equals the
        // size, both being 0.
        long value = -1;
        try {
            value = std::stol(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // An empty string tells the parser that the value is valid; any other string is the error
        // it shows.
        if (used == text.size() && value >= 0 && value <= 1024) return std::string();
        return "give 0 (every core) to 1024 threads, not " + text;
    },
    "N");

} // namespace

void add_build_command(CLI::App& app) {
    auto c = std::make_shared<BuildCommand>();
    CLI::App* cmd = app.add_subcommand("build", "Make an installer from a stub and files");
    cmd->add_option("-o,--output", c->options.output, "The installer to write")
        ->type_name("FILE")
        ->required();
    cmd->add_option("FILE", c->options.files, "Files to install, in this order")->type_name("");
    cmd->add_option("--from-lzh", c->options.from_lzh,
                    "Install the members of this LZH archive instead of FILEs: -lh5- members "
                    "as they are, stored -lh0- ones compressed")
        ->type_name("FILE");
    cmd->add_option("--stub", c->options.stub, "The stub to use (default: the installed sfxstub)")
        ->type_name("FILE");
    cmd->add_flag("--dos", c->options.dos,
                  "Make an MS-DOS installer, from the installed DOS stub SFXSTUB.EXE");
    cmd->add_flag("--windows", c->options.windows,
                  "Make a Windows console installer, from the installed Windows stub "
                  "SFXSTUB.W32");
    cmd->add_option("--config", c->options.config, "A TOML file with the settings")
        ->type_name("FILE");
    add_settings_flags(cmd, c->flags, text_help,
                       "Free bytes the destination drive needs (default: the files' total size, "
                       "at least the stub's own value)");
    CLI::Option* title = cmd->add_option("--title-image", c->title_image,
                                         "Title screen: a raw 4000-byte .BIN or ANSI art .ANS")
                             ->type_name("FILE");
    CLI::Option* main =
        cmd->add_option("--main-image", c->main_image,
                        "Main screen: a raw 4000-byte .BIN, ANSI art .ANS, or crunched bytes")
            ->type_name("FILE");
    for (int l = encode_level_min; l <= encode_level_max; ++l)
        cmd->add_flag("-" + std::to_string(l), c->level[l],
                      std::string(l == encode_level_min   ? "Fastest compression (-2 to -8 between)"
                                  : l == encode_level_max ? "Smallest output"
                                                          : "Default compression"))
            ->group(l == encode_level_min || l == encode_level_max || l == encode_level_default
                        ? "Compression"
                        : "");
    cmd->add_option("-j,--threads", c->options.threads,
                    "Threads (default: every core it may run on)")
        ->check(thread_count);
    cmd->add_flag("--short-names", c->options.short_names,
                  "Store files given without an 8.3 name (or whose name another file has) as "
                  "STEM~N.EXT, as a folder's contents always are");
    cmd->add_flag("-q,--quiet", c->options.quiet, "No progress bar and no summary line");
    cmd->add_flag("--json", c->options.json,
                  "The summary and the stored names as one JSON object, no progress bar");

    cmd->callback([c, cmd, title, main] {
        BuildOptions& o = c->options;
        settings_flags_choices(c->flags, o.settings);
        if (title->count() > 0) o.settings.title_image = c->title_image;
        if (main->count() > 0) o.settings.main_image = c->main_image;
        for (int l = encode_level_min; l <= encode_level_max; ++l)
            if (c->level[l]) o.level = l;
        o.progress = isatty(STDERR_FILENO) != 0;
        int status = run_build(o, std::cout, std::cerr);
        if (status != 0) throw CLI::RuntimeError(status);
        (void)cmd;
    });
}
