/*
 * Turns the CLI11 tables of an app into text: a command list for messages, a suggestion for a
 * mistyped name, and the two completion scripts. Both script writers walk the shown commands and
 * ask value_kind what follows each option; the bash one collects spellings into space-separated
 * word lists through option_words, the zsh one writes a specification per spelling through
 * zsh_option_specs. Nothing is kept between calls, so the text reflects the commands and options
 * registered when a function is called. The completion command therefore builds its script in its
 * callback, not at registration.
 */
#include "tools/cli_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "tools/safe_file.h"

namespace {

// Accepts everything: get_subcommands without a filter would give only the commands parsed from
// the command line, with one it goes through all those defined.
bool any_command(const CLI::App*) {
    return true;
}

// A command with an empty group is one CLI11 leaves out of --help, so it is left out here as well.
std::vector<const CLI::App*> shown_commands(const CLI::App& app) {
    std::vector<const CLI::App*> out;
    for (const CLI::App* sub : every_command(app))
        if (!sub->get_group().empty()) out.push_back(sub);
    return out;
}

// What an option's value is, from its type name: a file (FILE), a directory (DIR), a number
// (INT) or a text.
enum class ValueKind { none, file, directory, number, text };

ValueKind value_kind(const CLI::Option& o) {
    // An option that takes no value is a flag, whatever its type name says, so this test comes
    // first.
    if (o.get_expected_max() == 0) return ValueKind::none;
    const std::string type = o.get_type_name();
    if (type == "FILE") return ValueKind::file;
    if (type == "DIR") return ValueKind::directory;
    // A search rather than a comparison, so that UINT, or INT with a validator's range after it,
    // is a number too.
    if (type.find("INT") != std::string::npos) return ValueKind::number;
    return ValueKind::text;
}

// Every spelling of the option as typed ("-o", "--output"), short ones first.
std::vector<std::string> spellings(const CLI::Option& o) {
    std::vector<std::string> out;
    for (const std::string& s : o.get_snames()) out.push_back("-" + s);
    for (const std::string& l : o.get_lnames()) out.push_back("--" + l);
    return out;
}

// The spellings joined, each after a space.
std::string spelled(const CLI::Option& o) {
    // The leading space lets results be appended to one another as they are; whoever needs a clean
    // list drops the first character.
    std::string out;
    for (const std::string& n : spellings(o)) out += " " + n;
    return out;
}

// Every spelling of the command's options; those whose value is a file or directory, and those
// whose value is something else.
void option_words(const CLI::App& command, std::string& all, std::string& path_valued,
                  std::string& other_valued) {
    for (const CLI::Option* o : command.get_options()) {
        if (!o->nonpositional()) continue;
        const std::string names = spelled(*o);
        all += names;
        // A flag goes into all alone, as the word after it is not its value.
        const ValueKind kind = value_kind(*o);
        if (kind == ValueKind::file || kind == ValueKind::directory)
            path_valued += names;
        else if (kind != ValueKind::none)
            other_valued += names;
    }
}

// A text for a single-quoted zsh word, with the characters that _arguments reads in a
// description ([, ] and the backslash) escaped.
std::string zsh_quoted(const std::string& text, bool description) {
    std::string out;
    for (char c : text) {
        // A single-quoted word cannot hold a quote, so the word is closed, an escaped quote added
        // and the word opened again: it's becomes it'\''s.
        if (c == '\'') {
            out += "'\\''";
            continue;
        }
        if (description && (c == '[' || c == ']' || c == '\\')) out += '\\';
        out += c;
    }
    return out;
}

// The _arguments specifications of the command's options: the spellings of one option exclude
// each other; a file or directory value is completed, a number or a text only named.
std::string zsh_option_specs(const CLI::App& command) {
    std::string out;
    for (const CLI::Option* o : command.get_options()) {
        if (!o->nonpositional()) continue;
        // nonpositional() has made sure of at least one spelling, so there is a leading space to
        // drop.
        const std::string group = spelled(*o).substr(1);
        // Indexed by ValueKind, so the order here must match the enumerators.
        static const char* const values[] = {"", ":file:_files", ":directory:_files -/",
                                             ":number: ", ":text: "};
        const std::string value = values[int(value_kind(*o))];
        const std::string description = zsh_quoted(o->get_description(), true);
        // An option that may be given again gets * in place of the exclusion list, which would
        // stop it being offered a second time.
        const bool repeated = o->get_expected_max() > 1;
        // For -o,--output with a FILE value the first line is '(-o
        // --output)-o[description]:file:_files', and the second the same for --output.
        for (const std::string& n : spellings(*o)) {
            out += "        '" + std::string(repeated ? "*" : "(" + group + ")") + n + "[" +
                   description + "]" + value + "' \\\n";
        }
    }
    return out;
}

// Makes a shell case pattern of a word list with a leading space: " -o --output" becomes
// "-o|--output". An empty list stays empty, since substr(1) would throw on it.
std::string case_pattern(const std::string& words) {
    std::string out;
    for (char c : words.empty() ? words : words.substr(1)) out += c == ' ' ? '|' : c;
    return out;
}

} // namespace

std::vector<const CLI::App*> every_command(const CLI::App& app) {
    return app.get_subcommands(any_command);
}

namespace {

// The fewest slips (a letter left out, added, changed, or two neighbours swapped) that turn a
// into b.
std::size_t slips_between(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b. For "lsit"
    // and "list" the swap test holds at i = j = 3 and takes d[1][1] + 1 = 1, where single changes
    // would cost 2.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string closest_name(const std::string& typed, const std::vector<std::string>& names) {
    std::string best;
    std::size_t fewest = 3;
    for (const std::string& name : names) {
        const std::size_t slips = slips_between(typed, name);
        // Four letters typed allow one slip, five allow two, and an empty word matches nothing.
        // The strict comparison keeps the earlier name on a tie.
        if (slips < fewest && 2 * slips < typed.size()) {
            fewest = slips;
            best = name;
        }
    }
    return best;
}

std::string command_names(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = shown_commands(app);
    std::string out;
    for (std::size_t i = 0; i < commands.size(); ++i)
        out += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    return out;
}

// Needs at least one shown command, as the leading space of names is dropped without a test.
std::string bash_completion(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = shown_commands(app);
    std::string names, top, top_paths, top_others;
    for (const CLI::App* c : commands) names += " " + c->get_name();
    option_words(app, top, top_paths, top_others);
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
        std::string all, paths, others;
        option_words(*c, all, paths, others);
        s += "    " + c->get_name() + ")\n";
        // The case on $prev is opened and closed under the same condition, so a command with only
        // flags gets none. After an option with a number or text value the script returns at once,
        // so that no file names are offered for it.
        if (!paths.empty() || !others.empty()) s += "        case $prev in\n";
        if (!paths.empty())
            s += "        " + case_pattern(paths) +
                 ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
        if (!others.empty()) s += "        " + case_pattern(others) + ") return ;;\n";
        if (!paths.empty() || !others.empty()) s += "        esac\n";
        s += "        options='" + all.substr(all.empty() ? 0 : 1) + "' ;;\n";
    }
    // Reached once a command is known and $prev has not settled the answer.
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

std::string zsh_completion(const CLI::App& app) {
    const std::vector<const CLI::App*> commands = shown_commands(app);
    std::string s = "#compdef sfxkit\n"
                    "# zsh completion for sfxkit, made by 'sfxkit completion zsh' from its option "
                    "tables\n"
                    "local context state state_descr line\n"
                    "typeset -A opt_args\n"
                    "local -a commands=(\n";
    for (const CLI::App* c : commands)
        s += "    '" + c->get_name() + ":" + zsh_quoted(c->get_description(), false) + "'\n";
    // The form *:: narrows $words to the operands, which is why $words[1] below is the command's
    // name.
    s += ")\n"
         "_arguments -C \\\n" +
         zsh_option_specs(app) +
         "        '1: :->command' '*:: :->operand' && return\n"
         "case $state in\n"
         "command) _describe -t commands 'sfxkit command' commands ;;\n"
         "operand)\n"
         "    case $words[1] in\n";
    // Each specification ends in a line continuation, so the operand specification must come last
    // to end the call.
    for (const CLI::App* c : commands) {
        s += "    " + c->get_name() + ")\n        _arguments \\\n" + zsh_option_specs(*c) +
             "        '*:file:_files' ;;\n";
    }
    s += "    esac ;;\n"
         "esac\n";
    return s;
}

void add_completion_command(CLI::App& app) {
    struct Options {
        std::string shell, output;
    };
    // Shared with the callback, because CLI11 writes the parsed values through these references
    // after this function has returned.
    auto o = std::make_shared<Options>();
    CLI::App* cmd =
        app.add_subcommand("completion", "Print the bash or zsh completion script for sfxkit");
    cmd->add_option("SHELL", o->shell, "The shell (bash or zsh)")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh"}));
    // The type name is what makes value_kind offer files after this option.
    cmd->add_option("-o,--output", o->output, "Write the script to this file")->type_name("FILE");
    // The callback keeps this pointer, so app must outlive the parse.
    const CLI::App* top = &app;
    cmd->callback([top, o] {
        const std::string script = o->shell == "zsh" ? zsh_completion(*top) : bash_completion(*top);
        if (o->output.empty()) {
            std::cout << script;
            return;
        }
        std::string error;
        if (!write_bytes_replacing(
                o->output, std::vector<std::uint8_t>(script.begin(), script.end()), 0644, &error)) {
            std::cerr << "sfxkit: " << error << "\n";
            // The message is already printed; the exception ends the parse and carries exit code
            // 1.
            throw CLI::RuntimeError(1);
        }
    });
}
