// sfxkit: builds self-extracting installers and looks into them.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "tools/build.h"
#include "tools/inspect.h"

int main(int argc, char** argv) {
    try {
        CLI::App app{"sfxkit: builds self-extracting installers and looks into them"};
        app.set_version_flag("--version", std::string("sfxkit ") + SFX_VERSION);
        app.require_subcommand(1);
        add_build_command(app);
        add_inspect_commands(app);
        try {
            app.parse(argc, argv);
        } catch (const CLI::RuntimeError& e) {
            return e.get_exit_code(); // the command has said what went wrong
        } catch (const CLI::ParseError& e) {
            const int shown = app.exit(e); // help and version print and give 0
            return shown == 0 ? 0 : 2;
        }
    } catch (const std::exception& e) {
        // Out of memory or a library's own failure: a line instead of an abort.
        std::cerr << "sfxkit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
