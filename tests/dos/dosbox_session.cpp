/*
 * Stages one DOSBox run in a directory on the host and turns the files it leaves there into a
 * DosOutcome. run_in_dosbox copies in the two DOS programs, hands over the keys as a script file
 * or on STUFF.COM's command line, writes the configuration, starts the emulator through the shell
 * and reads the records back. The two sides meet only through files, so a run that dies early
 * still returns whatever was written. Callers ask dosbox_path and dos_programs_built first,
 * because run_in_dosbox starts without checking either.
 */
#include "tests/dos/dosbox_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace {

const char* const robot_files[] = {"ROBOT.COM", "STUFF.COM"};

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty result, the same as an empty file, so a record the
// robot did not write is no error here.
Bytes optional_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void copy_file(const std::string& from, const std::string& to) {
    write_file_bytes(to, read_file_bytes(from));
}

// The machine is an ordinary PC as far as the installer can tell: no sound, no serial ports,
// the fastest core, and only the drives the session names.
std::string config_text(const DosSession& s, const std::string& robot_dir) {
    std::ostringstream c;
    c << "[sdl]\noutput=surface\n"
      << "[dosbox]\nmachine=" << s.machine << "\nmemsize=4\n"
      << "[cpu]\ncore=dynamic\ncycles=max\n"
      << "[mixer]\nnosound=true\n"
      << "[midi]\nmpu401=none\nmididevice=none\n"
      << "[speaker]\npcspeaker=false\ntandy=off\n"
      << "[joystick]\njoysticktype=none\n"
      << "[serial]\nserial1=disabled\nserial2=disabled\n"
      << "[autoexec]\n@echo off\n";
    for (const DosDrive& d : s.drives)
        c << "mount " << d.letter << ' ' << d.host_dir << ' ' << d.options << '\n';
    // Y: is the host's robot directory, so whatever the session writes there can be read once
    // DOSBox has ended.
    c << "mount y " << robot_dir << '\n';
    if (s.keys_in_bios_buffer) {
        c << "y:\\stuff.com";
        // A space, four hex digits and the terminator need 6 bytes. Enter, with scan code 1Ch and
        // character 0Dh, becomes " 1C0D".
        char word[8];
        for (DoubleKey k : s.keys) {
            std::snprintf(word, sizeof word, " %04X", bios_key_word(k));
            c << word;
        }
        c << '\n';
    }
    // The robot has to be resident before the program starts, or the first key reads would go
    // unseen. CD without an argument prints the directory the program left current, and exit
    // closes DOSBox, without which the run would last until the timeout.
    c << "y:\\robot.com\nc:\ncd \\\n"
      << s.program << " > y:\\CONSOLE.TXT\n"
      << "cd > y:\\CWD.TXT\nexit\n";
    return c.str();
}

std::vector<DosStamp> stamps_in(const Bytes& log) {
    // Each record is three little-endian words (handle, time, date) and a path of up to 64 bytes,
    // which ends at a zero byte or at the record's end. An incomplete record at the end is
    // dropped: a log of 150 bytes gives two stamps and ignores the last 10 bytes.
    constexpr std::size_t record = 70;
    std::vector<DosStamp> out;
    for (std::size_t at = 0; at + record <= log.size(); at += record) {
        auto word = [&](std::size_t i) {
            return std::uint16_t(log[at + i] | log[at + i + 1] << 8);
        };
        DosStamp s{word(0), word(2), word(4), {}};
        for (std::size_t i = 6; i < record && log[at + i] != 0; ++i) s.path += char(log[at + i]);
        out.push_back(s);
    }
    return out;
}

void keep_for_inspection(const std::string& robot_dir) {
    const char* keep = std::getenv("SFX_DOS_KEEP");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (keep == nullptr || keep[0] == 0 || test == nullptr) return;
    static std::string last_test;
    static int session = 0;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& ch : name)
        if (ch == '/') ch = '_'; // parameterised tests: Forms/Suite.Test/Case
    // The statics outlive the call: a second session in the same test gets number 2, and the first
    // session of another test starts at 1 again.
    session = name == last_test ? session + 1 : 1;
    last_test = name;
    std::string target = std::string(keep) + "/" + name + "." + std::to_string(session);
    // The globs stand outside the quotes so that the shell expands them. The copy's own messages
    // are discarded, and a non-zero exit status becomes a test failure.
    std::string command = "mkdir -p '" + target + "' && cp '" + robot_dir + "'/*.BIN '" +
                          robot_dir + "'/*.TXT '" + target + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot keep " << robot_dir;
}

} // namespace

std::string dosbox_path() {
    std::string path = SFX_DOSBOX_PATH;
    return !path.empty() && file_exists(path) ? path : "";
}

bool dos_programs_built() {
    for (const char* name : robot_files)
        if (!file_exists(std::string(SFX_DOS_PROGRAMS) + "/" + name)) return false;
    return true;
}

DosOutcome run_in_dosbox(const DosSession& session, const std::string& dir) {
    DosOutcome out;
    std::string robot_dir = dir + "/robot", home = dir + "/home";
    mkdir(robot_dir.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    for (const char* name : robot_files)
        copy_file(std::string(SFX_DOS_PROGRAMS) + "/" + name, robot_dir + "/" + name);
    // The BIOS buffer holds 15 keys; more would leave the program waiting for the rest.
    if (session.keys_in_bios_buffer && session.keys.size() > 15) {
        ADD_FAILURE() << session.keys.size() << " keys do not fit the BIOS keyboard buffer";
        return out;
    }
    // The script holds two bytes a key, character first and then scan code, so a hold marker from
    // robot_hold takes four bytes ahead of its key.
    if (!session.keys_in_bios_buffer) {
        Bytes script;
        for (DoubleKey k : session.keys) {
            script.push_back(k.character);
            script.push_back(k.scan);
        }
        write_file_bytes(robot_dir + "/KEYS.BIN", script);
    }
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete on disk before DOSBox reads it.
    std::ofstream(dir + "/dosbox.conf") << config_text(session, robot_dir);

    // timeout ends DOSBox after the session's limit and kills it 5 seconds later if it is still
    // there. It then exits with a non-zero status, which leaves finished false below.
    std::string command = "cd '" + dir + "' && HOME='" + home +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                          std::to_string(session.timeout_seconds) + " '" + dosbox_path() +
                          "' -conf dosbox.conf -noconsole > dosbox.log 2>&1";
    int status = std::system(command.c_str());
    out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.log = read_host_file(dir + "/dosbox.log");

    // Screens are numbered from SCR000.BIN without gaps, so the first missing number ends the
    // list.
    for (int n = 0; n < 1000; ++n) {
        char name[24];
        std::snprintf(name, sizeof name, "/SCR%03d.BIN", n);
        if (!file_exists(robot_dir + name)) break;
        out.screens.push_back(read_file_bytes(robot_dir + name));
    }
    out.before = optional_file(robot_dir + "/BEFORE.BIN");
    out.after = optional_file(robot_dir + "/AFTER.BIN");
    out.state = optional_file(robot_dir + "/STATE.BIN");
    out.stamps = stamps_in(optional_file(robot_dir + "/STAMPS.BIN"));
    Bytes console = optional_file(robot_dir + "/CONSOLE.TXT");
    out.console.assign(console.begin(), console.end());
    Bytes cwd = optional_file(robot_dir + "/CWD.TXT");
    out.current_dir.assign(cwd.begin(), cwd.end());
    // CD ends its output with a line break; stripping it leaves "C:\SFXDEMO", ready to compare.
    while (!out.current_dir.empty() &&
           (out.current_dir.back() == '\n' || out.current_dir.back() == '\r'))
        out.current_dir.pop_back();
    keep_for_inspection(robot_dir);
    return out;
}
