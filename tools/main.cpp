// sfxkit: builds self-extracting installers and looks into them.
//
// Every failure ends in one line on stderr that begins "sfxkit:", names what went wrong and
// what to do, and the status: 2 for a command line that cannot be used, 1 for the rest.
#include <CLI/CLI.hpp>

#include <cctype>
#include <exception>
#include <iostream>

#include "tools/build.h"
#include "tools/cli_text.h"
#include "tools/cp437_text.h"
#include "tools/image_command.h"
#include "tools/inspect.h"

namespace {

constexpr int exit_usage_status = 2;

// The command whose options were being read when the parser gave up: the first argument that
// names one (the parser stops at the first problem, so later ones have not been looked at).
const CLI::App* command_of(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const CLI::App* sub : every_command(app))
            if (sub->get_name() == argv[i]) return sub;
    return nullptr;
}

int usage_failure(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    const CLI::App* command = command_of(app, argc, argv);
    const std::string help =
        "; see sfxkit " + (command ? command->get_name() + " " : std::string()) + "--help";
    std::string what = e.what();
    if (command == nullptr && what.rfind("A subcommand", 0) == 0)
        what = "a command is required: " + command_names(app);
    // "The following argument..." reads on after "sfxkit: list: "; "INSTALLER is required" keeps
    // its capitals.
    if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1])))
        what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
    std::cerr << "sfxkit: " << (command ? command->get_name() + ": " : std::string()) << what
              << help << "\n";
    return exit_usage_status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        CLI::App app{"sfxkit: builds self-extracting installers and looks into them"};
        app.set_version_flag("--version", std::string("sfxkit ") + SFX_VERSION);
        app.require_subcommand(1);
        add_build_command(app);
        add_inspect_commands(app);
        add_image_command(app);
        add_completion_command(app);
        // The parser would only say that a command is required.
        if (argc >= 2 && argv[1][0] != '-' && command_of(app, 2, argv) == nullptr) {
            std::vector<std::string> names;
            for (const CLI::App* c : every_command(app)) names.push_back(c->get_name());
            const std::string near = closest_name(argv[1], names);
            std::cerr << "sfxkit: unknown command '" << shown_host_text(argv[1]) << "'"
                      << (near.empty() ? "" : " (did you mean " + near + "?)")
                      << "; the commands are " << command_names(app) << " (see sfxkit --help)\n";
            return exit_usage_status;
        }
        try {
            app.parse(argc, argv);
        } catch (const CLI::RuntimeError& e) {
            return e.get_exit_code(); // the command has said what went wrong
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForVersion& e) {
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            return usage_failure(app, e, argc, argv);
        }
    } catch (const std::exception& e) {
        // Out of memory or a library's own failure: a line instead of an abort.
        std::cerr << "sfxkit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
