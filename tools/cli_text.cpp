#include "tools/cli_text.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

bool any_command(const CLI::App*) {
    return true;
}

std::vector<const CLI::App*> shown_commands(const CLI::App& app) {
    std::vector<const CLI::App*> out;
    for (const CLI::App* sub : every_command(app))
        if (!sub->get_group().empty()) out.push_back(sub);
    return out;
}

// Every spelling of the command's options, and those that take a value.
void option_words(const CLI::App& command, std::string& all, std::string& valued) {
    for (const CLI::Option* o : command.get_options()) {
        if (!o->nonpositional()) continue;
        std::string names;
        for (const std::string& s : o->get_snames()) names += " -" + s;
        for (const std::string& l : o->get_lnames()) names += " --" + l;
        all += names;
        if (o->get_expected_max() != 0) valued += names;
    }
}

std::string case_pattern(const std::string& words) {
    std::string out;
    for (char c : words.empty() ? words : words.substr(1)) out += c == ' ' ? '|' : c;
    return out;
}

} // namespace

std::vector<const CLI::App*> every_command(const CLI::App& app) {
    return app.get_subcommands(any_command);
}

std::string command_names(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = shown_commands(app);
    std::string out;
    for (std::size_t i = 0; i < commands.size(); ++i)
        out += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    return out;
}

std::string bash_completion(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = shown_commands(app);
    std::string names, top, top_valued;
    for (const CLI::App* c : commands) names += " " + c->get_name();
    option_words(app, top, top_valued);
    std::string s =
        "# bash completion for sfxkit, made by 'sfxkit completion bash' from its option tables\n"
        "_sfxkit() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command='' options='' i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        " +
        case_pattern(names) +
        ") command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    case $command in\n"
        "    '')\n"
        "        COMPREPLY=($(compgen -W '" +
        names.substr(1) + top +
        "' -- \"$cur\"))\n"
        "        return ;;\n";
    for (const CLI::App* c : commands) {
        std::string all, valued;
        option_words(*c, all, valued);
        s += "    " + c->get_name() + ")\n";
        if (!valued.empty())
            s += "        case $prev in\n        " + case_pattern(valued) +
                 ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n        esac\n";
        s += "        options='" + all.substr(all.empty() ? 0 : 1) + "' ;;\n";
    }
    s += "    esac\n"
         "    if [[ $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "    else\n"
         "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    fi\n"
         "}\n"
         "complete -o filenames -F _sfxkit sfxkit\n";
    return s;
}

void add_completion_command(CLI::App& app) {
    struct Options {
        std::string shell, output;
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("completion", "Print the bash completion script");
    cmd->group("");
    cmd->add_option("SHELL", o->shell, "The shell (bash)")
        ->required()
        ->check(CLI::IsMember({"bash"}));
    cmd->add_option("-o,--output", o->output, "Write the script to this file");
    const CLI::App* top = &app;
    cmd->callback([top, o] {
        if (o->output.empty()) {
            std::cout << bash_completion(*top);
            return;
        }
        std::ofstream out(o->output, std::ios::binary | std::ios::trunc);
        out << bash_completion(*top);
        out.close();
        if (!out) {
            std::cerr << "sfxkit: " << o->output << ": cannot be written: " << std::strerror(errno)
                      << "\n";
            throw CLI::RuntimeError(1);
        }
    });
}
