// The sfxkit executable's build command line: exit statuses 0, 1 and 2, help and version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/tools/build_fixtures.h"

namespace {

// Runs the built executable through the shell, as a user would, and checks exit statuses, printed
// text, the settings stored in the installers it makes, and the words offered by shell completion.
// Tests of commands share a pattern: fill a temporary folder with a stub and small inputs, walk a
// table of cases, and pass each command line to run_sfxkit. The settings tests need two runs per
// case, since build or settings -o writes a file and settings --json then reads it back. The
// completion tests drive bash and zsh instead, and both compare the offered options with build
// --help through expect_every_long_option_offered. Where an executable or completion script has
// not been built, the test is skipped.
const std::string sfxkit = std::string(SFX_BUILD_DIR) + "/sfxkit";

// status is the exit status from 0 to 255, or -1 when the shell could not be started or did not
// exit normally.
struct CommandRun {
    int status;
    std::string output; // stdout and stderr together
};

// Both streams together, or with redirect " 2>&1 >/dev/null" stderr alone.
CommandRun run_sfxkit(const std::string& args, const std::string& redirect = " 2>&1") {
    CommandRun r{-1, ""};
    // The shell parses args, so callers put paths in single quotes themselves. Order matters in
    // the redirect for stderr alone: 2>&1 first points stderr at the pipe, then >/dev/null drops
    // stdout; the other way round both streams would be dropped.
    FILE* p = popen((sfxkit + " " + args + redirect).c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    // Reads to the end before pclose: closing the pipe while the command still writes could end it
    // by SIGPIPE and change its status. Appending by length keeps zero bytes too.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int raw = pclose(p);
    // pclose gives a wait status, not the exit status: on Linux an exit with 2 arrives as 512,
    // from which WEXITSTATUS takes the 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(BuildCommandLine, ExitStatuses) {
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    TempDir dir;
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_input(dir / "A.TXT", Bytes(100, 'a'));
    // The / binds tighter than +, so the path is joined first and the quotes are then put around
    // it. The trailing space lets the next option follow directly.
    const std::string common = "--stub '" + dir / "STUB.EXE" + "' ";
    struct Case {
        const char* what;
        std::string args;
        int status;
        // A part of the output that must occur, not the whole of it.
        const char* says;
    };
    // Status 2 goes with a command line that cannot be accepted as written, 1 with a good command
    // line whose input cannot be opened. The last two cases write the same OUT.EXE, so the quiet
    // build also has to replace an existing output.
    const Case cases[] = {
        {"version", "--version", 0, "sfxkit " SFX_VERSION},
        {"help", "build --help", 0, "--title-image"},
        {"no arguments", "build", 2, "required"},
        {"unknown option", "build -o x --bogus A.TXT", 2, "--bogus"},
        {"bad thread count", "build -o x -j -3 A.TXT", 2, "threads"},
        {"missing input",
         "build " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "NO.TXT" + "'", 1,
         "NO.TXT: No such file or directory"},
        {"a build", "build -9 " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "A.TXT" + "'",
         0, "1 file, 100 bytes -> "},
        {"quiet build",
         "build -q " + common + "-o '" + dir / "OUT.EXE" + "' '" + dir / "A.TXT" + "'", 0, ""},
    };
    for (const Case& c : cases) {
        CommandRun r = run_sfxkit(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
        // A substring search cannot show that nothing was printed, so this case compares the whole
        // output. It is picked by its label: renaming the case without this line would drop the
        // check.
        if (std::string(c.what) == "quiet build") {
            EXPECT_EQ(r.output, "");
        }
    }
}

// Every bad command line ends in one line on stderr that begins "sfxkit:", says what is wrong
// and what to do, with status 2 for usage and 1 for the rest.
TEST(BuildCommandLine, BadCommandLinesSayWhatToDoInOneLine) {
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    TempDir dir;
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_input(dir / "A.TXT", Bytes(100, 'a'));
    // The literal is split because a hex escape takes in every hex digit after it, and the b and e
    // of "ber" are hex digits. The bytes CE BB are UTF-8 for U+03BB, the Greek small lambda.
    write_input(dir / "\xCE\xBB"
                      "ber.txt",
                Bytes(1, 'u'));
    // The byte FF never occurs in UTF-8, so this name cannot be decoded. The split keeps the a out
    // of the escape, as above.
    write_input(dir / "\xFF"
                      "a.txt",
                Bytes(1, 'f'));
    std::filesystem::create_directories(dir / "FOLDER");
    std::filesystem::create_directories(dir / "LINKS");
    // LINKS has to exist before the link is made in it. The expected message names the link
    // itself, LINKS/TO, not its target.
    std::filesystem::create_symlink("/etc/passwd", dir / "LINKS/TO");
    const std::string build =
        "build --stub '" + dir / "STUB.EXE" + "' -o '" + dir / "OUT.EXE" + "' ";
    // Starts with a space so that it can follow an option directly, as in build + "-j -1" + a.
    const std::string a = " '" + dir / "A.TXT" + "'";
    struct Case {
        const char* what;
        std::string args;
        int status;
        // A string, not a pointer as in the table above, because some messages are put together
        // from the temporary path and must outlive that expression.
        std::string says;
    };
    // Texts may stop short of the full message, so that a case pins only the part it is about. In
    // the last two, the lambda is expected back as it was given, while the byte FF is expected as
    // the four printable characters \xFF.
    const Case cases[] = {
        {"no command", "", 2, "sfxkit: a command is required: build, list, verify, extract"},
        {"unknown command", "bogus x", 2,
         "sfxkit: unknown command 'bogus'; the commands are build, list, verify, extract, lzh, "
         "settings, preview, image or completion (see sfxkit --help)"},
        {"a command with two letters swapped", "bulid x", 2,
         "sfxkit: unknown command 'bulid' (did you mean build?); the commands are build"},
        {"a command with a letter left out", "extrct x", 2, "(did you mean extract?)"},
        {"unknown option", "build -o x --bogus A.TXT", 2,
         "sfxkit: build: the following argument was not expected: --bogus; see sfxkit build "
         "--help"},
        {"missing operand", "list", 2,
         "sfxkit: list: INSTALLER is required; see sfxkit list --help"},
        {"one operand too many", "list a b", 2,
         "sfxkit: list: the following argument was not "
         "expected: b; see sfxkit list --help"},
        {"negative threads", build + "-j -1" + a, 2,
         "sfxkit: build: --threads: give 0 (every core) to 1024 threads, not -1; see sfxkit build "
         "--help"},
        {"a level that is not one", build + "-0" + a, 2,
         "sfxkit: build: '-0' is no option (the levels are -1 to -9); a file of that name is given "
         "as ./-0"},
        {"options that exclude each other", "extract --overwrite --skip-existing x", 2,
         "sfxkit: extract: --overwrite excludes --skip-existing"},
        {"a folder to list", "list '" + dir / "FOLDER" + "'", 1,
         "sfxkit: " + dir / "FOLDER" + ": is a folder; give an installer file"},
        {"a folder to build from with a link in it", build + "'" + dir / "LINKS" + "'", 1,
         "LINKS/TO: a symbolic link; an installer holds files and folders only"},
        {"a missing settings file", build + "--config '" + dir / "NO.TOML" + "'" + a, 1,
         "sfxkit: " + dir / "NO.TOML" + ": cannot be read as a settings file: No such file"},
        // Code page 437 has ü (and DOS stores it), but no Greek small letters.
        {"a name with a letter DOS names lack",
         build + "'" +
             dir / "\xCE\xBB"
                   "ber.txt'",
         1,
         "'\xCE\xBB"
         "ber.txt' has a character DOS names cannot hold: '\xCE\xBB'"},
        {"a name that is not UTF-8",
         build + "'" +
             dir / "\xFF"
                   "a.txt'",
         1, "'\\xFFa.txt' has a character DOS names cannot hold: '\\xFF'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With stdout dropped, a message printed there by mistake leaves r.output without the
        // expected text, and the case fails.
        CommandRun r = run_sfxkit(c.args, " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, c.status) << r.output;
        // A backward search from position 0 can match only at 0, so this is a test for the prefix.
        EXPECT_EQ(r.output.rfind("sfxkit: ", 0), 0u) << r.output;
        // Exactly one newline means that the message ends its line and that no usage text or
        // second message follows.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

// build and settings -o take the settings options alike: each one given reaches its field of
// the block, and a field whose option is not given keeps what the layer below had.
TEST(BuildCommandLine, SettingsOptionsReachTheirFieldsInBuildAndSettings) {
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    TempDir dir;
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_input(dir / "A.TXT", Bytes(100, 'a'));
    // Both names carry their own quotes, so they can be pasted into a command as they are.
    const std::string built = "'" + dir / "OUT.EXE" + "'", copy = "'" + dir / "COPY.EXE" + "'";
    const std::string build =
        "build -q --stub '" + dir / "STUB.EXE" + "' -o " + built + " '" + dir / "A.TXT" + "' ";
    struct Case {
        const char* option;
        const char* field; // as settings --json shows it
    };
    // The destination passes through three spellings: the shell gets d:\frob, the field holds
    // D:\FROB in capitals, and JSON doubles the backslash, which takes four in a C++ literal. The
    // title keeps its outer spaces.
    const Case cases[] = {
        {"--exit-text 'Bye now'", "\"exit_text\": \"Bye now\""},
        {"--completion-text 'All done'", "\"completion_text\": \"All done\""},
        {"--destination 'd:\\frob'", "\"destination\": \"D:\\\\FROB\""},
        {"--title-text ' Frob '", "\"title_text\": \" Frob \""},
        {"--contact-text 'Call Bob'", "\"contact_text\": \"Call Bob\""},
        {"--required-free 12345", "\"required_free\": 12345"},
        {"--stop-on-damage", "\"stop_on_damage\": true"},
        {"--no-stop-on-damage", "\"stop_on_damage\": false"},
        {"--overwrite", "\"overwrite\": true"},
        {"--ask-overwrite", "\"overwrite\": false"},
    };
    // Leaves stderr out so that only the JSON is searched. The status is not looked at: a failed
    // run shows up as a field that is not found.
    auto settings_of = [&](const std::string& file) {
        return run_sfxkit("settings --json " + file, " 2>/dev/null").output;
    };
    for (const Case& c : cases) {
        // Stops the test on failure, because OUT.EXE from the case before would otherwise be read
        // as this one's result.
        ASSERT_EQ(run_sfxkit(build + c.option).status, 0) << c.option;
        EXPECT_NE(settings_of(built).find(c.field), std::string::npos)
            << "build " << c.option << "\n"
            << settings_of(built);
    }
    // Every field set by build (the flags on), then one changed in a copy: the others stay.
    auto key_of = [](const Case& c) {
        // Cuts at the first colon, which ends the key even where the value has a colon, as in D:.
        // Thus --overwrite and --ask-overwrite both give "overwrite" and count as one field.
        const std::string field = c.field;
        return field.substr(0, field.find(':'));
    };
    auto turns_off = [](const Case& c) {
        const std::string option = c.option;
        return option.rfind("--no-", 0) == 0 || option.rfind("--ask-", 0) == 0;
    };
    // Collects eight of the ten options; the two that turn a flag off would contradict their
    // partners.
    std::string all;
    for (const Case& c : cases)
        if (!turns_off(c)) all += std::string(c.option) + " ";
    ASSERT_EQ(run_sfxkit(build + all).status, 0);
    for (const Case& c : cases) {
        // Each copy starts again from OUT.EXE, which this loop only reads, so changes do not add
        // up. With --ask-overwrite, for instance, the copy must show overwrite false and still
        // hold the other seven values set by build.
        ASSERT_EQ(run_sfxkit("settings -q " + built + " -o " + copy + " " + c.option).status, 0)
            << c.option;
        const std::string shown = settings_of(copy);
        EXPECT_NE(shown.find(c.field), std::string::npos) << "settings " << c.option << "\n"
                                                          << shown;
        for (const Case& other : cases) {
            // Passes over the field just set, which was checked above, and the two off values,
            // which the full build did not store.
            if (key_of(other) == key_of(c) || turns_off(other)) continue;
            EXPECT_NE(shown.find(other.field), std::string::npos)
                << "settings " << c.option << " lost " << other.field << "\n"
                << shown;
        }
    }
}

// Each flag of a pair is an option of its own: help shows neither with a default beside it
// (the parser's "{false}" read as the default where the stub's is yes), and of both given the
// later one wins.
TEST(BuildCommandLine, FlagPairsShowNoDefaultAndTheLaterWins) {
    if (!host_file_exists(sfxkit)) GTEST_SKIP() << sfxkit << " is not built";
    for (const char* command : {"build --help", "settings --help"}) {
        const std::string help = run_sfxkit(command).output;
        EXPECT_EQ(help.find("{false}"), std::string::npos) << help;
        // The spaces on both sides matter: the name has to stand apart in the help, with no comma
        // before it and nothing such as {false} attached after it.
        EXPECT_NE(help.find("  --no-stop-on-damage "), std::string::npos) << help;
        EXPECT_NE(help.find("  --ask-overwrite "), std::string::npos) << help;
    }
    TempDir dir;
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_input(dir / "A.TXT", Bytes(100, 'a'));
    const std::string built = "'" + dir / "OUT.EXE" + "'";
    const std::string build =
        "build -q --stub '" + dir / "STUB.EXE" + "' -o " + built + " '" + dir / "A.TXT" + "' ";
    // Each pair is tried in both orders, so a parser that let one flag win regardless of position
    // would fail.
    const std::pair<const char*, const char*> cases[] = {
        {"--stop-on-damage --no-stop-on-damage", "\"stop_on_damage\": false"},
        {"--no-stop-on-damage --stop-on-damage", "\"stop_on_damage\": true"},
        {"--overwrite --ask-overwrite", "\"overwrite\": false"},
        {"--ask-overwrite --overwrite", "\"overwrite\": true"},
    };
    for (const auto& [options, field] : cases) {
        ASSERT_EQ(run_sfxkit(build + options).status, 0) << options;
        const std::string shown = run_sfxkit("settings --json " + built, " 2>/dev/null").output;
        EXPECT_NE(shown.find(field), std::string::npos) << options << "\n" << shown;
    }
}

// Every long option that build --help lists is among the words offered.
void expect_every_long_option_offered(const std::string& offered_words) {
    CommandRun help = run_sfxkit("build --help");
    std::istringstream offered(offered_words);
    std::set<std::string> words;
    for (std::string w; offered >> w;) words.insert(w);
    // Counts the options checked, so that an empty or reshaped help text cannot pass without
    // comparing anything.
    std::size_t listed = 0;
    // Starts at 1 so that the character before a match can be read; the step of 2 moves past the
    // dashes just found.
    for (std::size_t at = 1; (at = help.output.find("--", at)) != std::string::npos; at += 2) {
        // Only dashes after a space or a comma begin an option, as in "-h,--help"; those inside a
        // word are passed over.
        if (help.output[at - 1] != ' ' && help.output[at - 1] != ',') continue;
        // Cuts off what is attached to the name: "--name=x" and "--name{x}" both give "--name". An
        // option that ends the text has no such character after it, and substr then takes the
        // rest.
        const std::size_t end = help.output.find_first_of(" ,={\n", at);
        const std::string option = help.output.substr(at, end - at);
        ++listed;
        EXPECT_EQ(words.count(option), 1u) << option;
    }
    EXPECT_GT(listed, 20u);
}

// The completion script that cmake --install ships, loaded by bash: commands, each command's
// own options (the same ones its --help lists), and files for operands and option values.
TEST(BuildCommandLine, BashCompletesFromTheOptionTables) {
    const std::string script = std::string(SFX_BUILD_DIR) + "/sfxkit.bash";
    if (!host_file_exists(script) || !host_file_exists(sfxkit)) GTEST_SKIP() << "not built";
    TempDir dir;
    // The only file in the folder, so completing "fr" as a file name has a single answer.
    write_file_bytes(dir / "frob.toml", Bytes{'x'});
    // Does by hand what bash does on Tab: fills COMP_WORDS, sets COMP_CWORD to the last word's
    // index, calls _sfxkit and prints COMPREPLY. For "sfxkit build --sh" there are three words, so
    // the index is 2.
    auto complete = [&](const std::string& words) {
        // The cd makes relative file names complete inside the temporary folder. The bash program
        // stands in single quotes, so the words must not contain any. echo ends the reply with a
        // newline, which the expected texts include, and errors join the output so that they show
        // as a mismatch.
        const std::string command = "cd '" + dir.path + "' && bash --norc -c 'source \"" + script +
                                    "\"; COMP_WORDS=(" + words +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _sfxkit; echo "
                                    "\"${COMPREPLY[*]}\"' 2>&1";
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        char buf[4096];
        for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (p) pclose(p);
        return out;
    };
    struct Case {
        const char* words;
        const char* expected;
    };
    // The same "--sh" must give different options under image and build, which shows that each
    // command completes from its own table.
    const Case cases[] = {
        {"sfxkit b", "build\n"},
        {"sfxkit \\\"\\\"",
         "build list verify extract lzh settings preview image completion -h --help --version\n"},
        {"sfxkit image --sh", "--shipped\n"},
        {"sfxkit build --sh", "--short-names\n"},
        {"sfxkit build -q --config fr", "frob.toml\n"},
        {"sfxkit build -o out fr", "frob.toml\n"},
        {"sfxkit list --", "--help --json\n"},
        {"sfxkit extract -d", "-d\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(complete(c.words), c.expected) << c.words;
    expect_every_long_option_offered(complete("sfxkit build --"));
}

// The zsh function that cmake --install ships, run by zsh's completion system in an interactive
// zsh on a pseudo-terminal: commands, options, files where a file or directory goes, nothing
// offered for a text or a number.
TEST(BuildCommandLine, ZshCompletesFromTheOptionTables) {
    const std::string function = std::string(SFX_BUILD_DIR) + "/_sfxkit";
    if (!host_file_exists(function) || !host_file_exists(sfxkit)) GTEST_SKIP() << "not built";
    // The status is that of loading the module: nonzero if zsh or zpty cannot be had, and the test
    // is skipped.
    if (std::system("zsh -fc 'zmodload zsh/zpty' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zsh with its zpty module is not installed (scripts/setup.sh installs it)";
    // The function gets a folder of its own so that _sfxkit does not appear among the files
    // offered in dir.
    TempDir dir, functions;
    write_file_bytes(dir / "frob.toml", Bytes{'x'});
    // The only folder in dir, so "extract -d " must offer it and leave out frob.toml.
    std::filesystem::create_directory(dir.path + "/out");
    std::filesystem::copy_file(function, functions / "_sfxkit");
    struct Case {
        const char* line;
        const char* expected;
    };
    // The commands are expected in alphabetical order here, unlike in the bash table. An empty
    // text means that nothing may be offered.
    const Case cases[] = {
        {"sfxkit b", "build"},
        {"sfxkit ", "build completion extract image list lzh preview settings verify"},
        {"sfxkit image --sh", "--shipped"},
        {"sfxkit build --sh", "--short-names"},
        {"sfxkit build -q --config fr", "frob.toml"},
        {"sfxkit build -o out.exe fr", "frob.toml"},
        {"sfxkit extract -d ", "out"},
        {"sfxkit build --exit-text ", ""},
        {"sfxkit build --required-free ", ""},
        {"sfxkit list --", "--help --json"},
        {"sfxkit build --", nullptr}, // every option: checked against --help below
    };
    // One zsh for every line: its completion system takes a second to start.
    std::string command = "cd '" + dir.path + "' && zsh -f '" + std::string(SFX_FIXTURES) +
                          "/../tools/zsh_complete.zsh' '" + functions.path + "'";
    // The quotes keep a trailing space, which decides what is completed: after "-d " it is the
    // value, without the space it would be the option itself.
    for (const Case& c : cases) command += std::string(" '") + c.line + "'";
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) pclose(p);
    std::istringstream offered(out);
    for (const Case& c : cases) {
        std::string words;
        // Answers are matched to cases by position, one output line each, and a case with nothing
        // to offer still takes up an empty line. One stray line would shift all later answers,
        // which is why a mismatch prints the whole output.
        std::getline(offered, words);
        if (c.expected)
            EXPECT_EQ(words, c.expected) << c.line << "\n" << out;
        else
            expect_every_long_option_offered(words);
    }
}

} // namespace
