// What sfxkit says about its own command line, made from the same option tables that --help
// prints, so that neither can fall behind the options: the list of commands for messages, and
// the completion scripts for bash and zsh (sfxkit completion bash|zsh; cmake --install puts
// them where bash's completion loader and zsh's function path find them).
//
// The scripts complete the command names first, then each command's options (after a '-'),
// a file name for an option that takes a value, and file names for the command's operands; zsh
// also shows each command's and option's description from the tables.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

// Every command of app, those --help leaves out included.
std::vector<const CLI::App*> every_command(const CLI::App& app);

// "build, list, verify, extract, settings, preview, lzh, image or completion": the commands
// --help lists.
std::string command_names(const CLI::App& app);

// The name among names that typed most likely misspells (a letter left out, added, changed, or
// two swapped, at most two such slips and fewer than half of its letters), or empty.
std::string closest_name(const std::string& typed, const std::vector<std::string>& names);

// The bash completion script for every command and option of app.
std::string bash_completion(const CLI::App& app);

// The zsh completion function (a #compdef file for a directory in $fpath, named _sfxkit).
std::string zsh_completion(const CLI::App& app);

// Registers "completion SHELL", which prints the script (bash or zsh), for a user who installs it
// by hand as for the install step.
void add_completion_command(CLI::App& app);
