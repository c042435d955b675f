// A real terminal for end-to-end tests: a tmux server of its own (private socket, no user
// configuration, no status line) with one pane of a chosen size, running a shell script in a
// working directory. Keys go in with send-keys; the pane comes back with capture-pane.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// Runs a program (no shell), returns its standard output; status gets the exit status.
std::string run_program(const std::vector<std::string>& argv, int* status = nullptr);
// Runs a program with its output thrown away (for one that leaves a daemon behind).
void run_program_quietly(const std::vector<std::string>& argv, int* status = nullptr);

// True when a tmux client can be run here.
bool tmux_available();

struct TmuxPane {
    // Starts `script` (shell commands) with sh in `directory`, in a pane of columns x rows.
    TmuxPane(const std::string& directory, const std::string& script, int columns = 80,
             int rows = 25);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // tmux key names: "Enter", "Escape", "Home", "End", "IC", "DC", "Left", "Right", "y".
    void keys(std::initializer_list<const char*> names);
    // Characters typed as they are.
    void type(const std::string& text);

    // The pane's text, one line per row ended by '\n', trailing blanks cut.
    std::string screen();
    // One row (0-based), trailing blanks cut.
    std::string row(int index);
    // The pane's rows with their colours as escape sequences (capture-pane -e).
    std::string screen_with_colours();
    // A tmux format for the pane: "#{alternate_on}", "#{cursor_flag}", "#{cursor_x}".
    std::string format(const std::string& f);

    // Waits until the pane shows the text somewhere (true), or gives up after the timeout.
    bool wait_for_text(const std::string& text, int timeout_ms = 10000);
    // Waits until a format has the value.
    bool wait_for_format(const std::string& f, const std::string& value, int timeout_ms = 10000);

    std::string socket;
    std::string target = "sfx:0.0";
    std::vector<std::string> tmux(std::initializer_list<std::string> args) const;
};
