/*
 * Registers six subcommands with the parser and ties each to its run_* function. Parsing fills a
 * command's options object, then its callback hands that object to the run function together with
 * std::cout and std::cerr. Where an option does not map directly to a field, the callback first
 * works out the value: whether verify draws its progress bar, what extract does with existing
 * files, which settings change. The returned status passes through finish, which lets 0 through
 * and throws any other out of the parser.
 */
#include "tools/inspect.h"

#include "tools/preview.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "tools/settings_options.h"
#include "tools/stub_settings.h"

namespace {

// CLI11 callbacks have no return value, so the exception is what carries the status to whoever
// called the parser.
void finish(int status) {
    if (status != exit_sound) throw CLI::RuntimeError(status);
}

} // namespace

// The variable cmd is reused from one subcommand to the next, so a command's options must be added
// before cmd is assigned again. Callbacks capture their shared pointer by value: parsing happens
// after this function has returned, and a reference to the local pointer would dangle by then.
void add_inspect_commands(CLI::App& app) {
    auto list = std::make_shared<ListOptions>();
    CLI::App* cmd = app.add_subcommand("list", "List the entries of an installer");
    cmd->add_option("INSTALLER", list->installer, "The installer file")->type_name("")->required();
    cmd->add_flag("--json", list->json, "Print the list as JSON");
    // Shared wording for the commands whose flags mean the same; list and lzh word theirs
    // separately, as list prints a list and not a report, and lzh has no progress bar.
    const char* const quiet_help = "No progress bar and no summary line (problems still show)";
    const char* const json_help = "Print one JSON report object (the manual page gives its shape)";
    cmd->callback([list] { finish(run_list(*list, std::cout, std::cerr)); });

    auto verify = std::make_shared<VerifyOptions>();
    cmd = app.add_subcommand("verify", "Decode every entry and check its CRC-16");
    cmd->add_option("INSTALLER", verify->installer, "The installer file")
        ->type_name("")
        ->required();
    cmd->add_flag("-q,--quiet", verify->quiet, quiet_help);
    cmd->add_flag("--json", verify->json, json_help);
    cmd->callback([verify] {
        // Tested when the command runs, and on standard error because the bar is drawn there:
        // redirecting standard output keeps the bar, redirecting standard error drops it.
        verify->progress = isatty(STDERR_FILENO) != 0;
        finish(run_verify(*verify, std::cout, std::cerr));
    });

    // On the command line the choice is two flags, while run_extract takes one three-way value;
    // the flags are kept beside the options until the callback joins them.
    struct ExtractCommand {
        ExtractOptions options;
        bool overwrite = false, skip = false;
    };
    auto extract = std::make_shared<ExtractCommand>();
    cmd = app.add_subcommand("extract", "Write every entry into a directory");
    cmd->add_option("INSTALLER", extract->options.installer, "The installer file")
        ->type_name("")
        ->required();
    cmd->add_option("-d,--directory", extract->options.directory,
                    "Where to write (default: the current directory)")
        ->type_name("DIR");
    CLI::Option* overwrite =
        cmd->add_flag("--overwrite", extract->overwrite, "Replace existing files");
    CLI::Option* skip =
        cmd->add_flag("--skip-existing", extract->skip, "Leave existing files alone");
    // With both flags refused by the parser, the order of the tests in the callback below never
    // decides between them.
    overwrite->excludes(skip);
    cmd->add_flag("--keep-damaged", extract->options.keep_damaged,
                  "Keep the files of damaged entries");
    CLI::Option* verbose = cmd->add_flag("-v,--verbose", extract->options.verbose,
                                         "A line for every file written or skipped");
    CLI::Option* quiet = cmd->add_flag("-q,--quiet", extract->options.quiet, quiet_help);
    verbose->excludes(quiet);
    cmd->add_flag("--json", extract->options.json, json_help);
    cmd->callback([extract] {
        // With neither flag the result is refuse, so replacing or skipping files has to be asked
        // for.
        extract->options.existing = extract->overwrite ? ExistingFile::overwrite
                                    : extract->skip    ? ExistingFile::skip
                                                       : ExistingFile::refuse;
        finish(run_extract(extract->options, std::cout, std::cerr));
    });

    auto lzh = std::make_shared<LzhOptions>();
    cmd =
        app.add_subcommand("lzh", "Write the payload as an LZH archive (-lh5-, no recompression)");
    cmd->add_option("INSTALLER", lzh->installer, "The installer file")->type_name("")->required();
    cmd->add_option("ARCHIVE", lzh->archive, "The .lzh file to write")->type_name("")->required();
    // Without the option the level stays at the 2 that LzhOptions starts with; a value such as 3
    // is rejected while parsing and run_lzh is not called.
    cmd->add_option("--level", lzh->level, "Header level, 0, 1 or 2 (default 2)")
        ->check(CLI::Range(0, 2));
    cmd->add_flag("-q,--quiet", lzh->quiet, "No summary line");
    cmd->callback([lzh] { finish(run_lzh(*lzh, std::cout, std::cerr)); });

    // The settings options are build's own, so that a copy changes exactly as a build would.
    struct SettingsCommand {
        // The parser fills flags with what was typed; options.changes gets its content from them
        // only in the callback.
        SettingsOptions options;
        SettingsFlags flags;
    };
    auto settings = std::make_shared<SettingsCommand>();
    cmd = app.add_subcommand("settings",
                             "Show the settings of an installer, or change them in a copy");
    cmd->add_option("INSTALLER", settings->options.installer, "The installer (or stub) file")
        ->type_name("")
        ->required();
    cmd->add_option("-o,--output", settings->options.output,
                    "Write a copy with the settings changed by the options below")
        ->type_name("FILE");
    cmd->add_option("--title-image", settings->options.title_image,
                    "Without -o: write the title image here as a raw .BIN; with -o: the title "
                    "image to take in (a raw 4000-byte .BIN or ANSI art .ANS)")
        ->type_name("FILE");
    cmd->add_option("--main-image", settings->options.main_image,
                    "Without -o: write the main-screen image here as a raw .BIN; with -o: the "
                    "image to take in (a raw 4000-byte .BIN, ANSI art .ANS, or crunched bytes)")
        ->type_name("FILE");
    cmd->add_option("--config", settings->options.config, "A TOML file with the settings")
        ->type_name("FILE");
    cmd->add_flag("-q,--quiet", settings->options.quiet, "No \"wrote\" lines");
    cmd->add_flag("--json", settings->options.json, json_help);
    // One help line for each settings text, built from its name. The index serves as both the
    // array slot and the SettingsText value, so those values must run from 0 without gaps.
    std::array<std::string, settings_text_count> text_help;
    for (int i = 0; i < settings_text_count; ++i)
        text_help[std::size_t(i)] =
            std::string("The ") + settings_text_name(SettingsText(i)) + " text";
    add_settings_flags(cmd, settings->flags, text_help, "Free bytes the destination drive needs");
    cmd->callback([settings] {
        // This has to come before run_settings, which would otherwise receive changes without the
        // command line's texts and flags.
        settings_flags_choices(settings->flags, settings->options.changes);
        finish(run_settings(settings->options, std::cout, std::cerr));
    });

    auto preview = std::make_shared<PreviewOptions>();
    cmd = app.add_subcommand("preview", "Show a screen as the installer shows it, or as a PNG");
    cmd->add_option("SOURCE", preview->source, "An installer, IMAGE.BIN or IMAGE.ANS")
        ->type_name("")
        ->required();
    // Collects the options that choose a screen, so that the loops at the end can make them
    // exclude one another; a new one has to be added here or to the table below.
    std::vector<CLI::Option*> screens = {
        cmd->add_flag("--title", preview->title, "The title image (the default)"),
        cmd->add_flag("--main", preview->main, "The main screen"),
        cmd->add_option("--screen", preview->screen, "The screen of this name")
            ->type_name("NAME")
            ->check(CLI::IsMember(std::vector<std::string>(std::begin(preview_screen_names),
                                                           std::end(preview_screen_names))))};
    // Each flag is a short form of --screen with the same name: --field does what --screen field
    // does.
    const struct {
        const char* flag;
        const char* help;
    } drawn[] = {
        {"--field", "The destination field, the destination offered"},
        {"--overwrite", "The overwrite question for the first file"},
        {"--progress", "The progress panel halfway through the first file"},
        {"--complete", "The completion box"},
        {"--damaged", "The damage warning"},
    };
    for (const auto& d : drawn) {
        // Skips the two dashes, so "--progress" gives "progress". The name does not pass the
        // IsMember check of --screen, so a new flag must be spelled like one of
        // preview_screen_names.
        std::string name = d.flag + 2;
        // The name is captured by value because the callback runs during parsing, when this loop
        // and its table are gone.
        screens.push_back(cmd->add_flag_callback(
            d.flag, [preview, name] { preview->screen = name; }, d.help));
    }
    // Pairs each of the eight options with the seven others, so that at most one screen can be
    // asked for. The a != b test is needed because CLI11 does not let an option exclude itself.
    for (CLI::Option* a : screens)
        for (CLI::Option* b : screens)
            if (a != b) a->excludes(b);
    cmd->add_option("--png", preview->png, "Render to this PNG file (8x16 font, PC palette)")
        ->type_name("FILE");
    cmd->callback([preview] { finish(run_preview(*preview, std::cout, std::cerr)); });
}
