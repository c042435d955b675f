// What sfxkit says about its own command line, made from the same option tables that --help
// prints, so that neither can fall behind the options: the list of commands for messages, and
// the bash completion script (sfxkit completion bash; cmake --install puts it where bash's
// completion loader finds it).
//
// The script completes the command names first, then each command's options (after a '-'),
// a file name for an option that takes a value, and file names for the command's operands.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

// Every command of app, those --help leaves out included.
std::vector<const CLI::App*> every_command(const CLI::App& app);

// "build, list, verify, extract, settings, preview or lzh": the commands --help lists.
std::string command_names(const CLI::App& app);

// The bash completion script for every command and option of app.
std::string bash_completion(const CLI::App& app);

// Registers "completion SHELL", which prints the script (bash only). Left out of --help's list:
// it is for packagers and the install step.
void add_completion_command(CLI::App& app);
