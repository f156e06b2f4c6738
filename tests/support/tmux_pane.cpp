/*
 * Runs a tmux server of the pane's own by building shell command lines and reading back what they
 * print. start() makes the socket path that tmux() puts into its commands, and stop() ends that
 * server and clears the path, so a pane can be started again. Success is judged from the text
 * printed, not from an exit status: has-session prints nothing when the session is there.
 */
#include "tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A command that cannot be run gives "", the same as one that prints nothing.
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

bool TmuxPane::available() {
    return !shell_output("command -v tmux").empty();
}

bool TmuxPane::start(const std::string& tag, const std::string& folder, const std::string& script,
                     int columns, int rows, std::string* error) {
    // A second start would otherwise overwrite the path of the first server's socket, and nothing
    // could end that server.
    stop();
    std::string pattern = "/tmp/" + tag + "-XXXXXX";
    // mkdtemp writes the real name over the X's, so pattern holds the folder's path afterwards.
    if (!mkdtemp(pattern.data())) {
        if (error) *error = "no folder for the tmux socket";
        return false;
    }
    socket_folder_ = pattern;
    socket_ = socket_folder_ + "/socket";
    std::string said = tmux("new-session -d -s kv -x " + std::to_string(columns) + " -y " +
                            std::to_string(rows) + " -c " + folder + " 'sh " + script + "'");
    // The session is there once the server answers for it.
    bool up = tmux("has-session -t kv").empty();
    // socket_ stays set after a failed start, so stop() still removes the folder.
    if (!up && error) *error = "tmux did not start: " + said;
    return up;
}

void TmuxPane::stop() {
    if (socket_.empty()) return;
    tmux("kill-server");
    // kill-server returns before the server has gone; a server that still answers is waited for.
    wait_for([&] { return !tmux("has-session").empty(); });
    std::error_code ec;
    // The error_code form does not throw, which matters because the destructor comes through here.
    std::filesystem::remove_all(socket_folder_, ec);
    socket_.clear();
    socket_folder_.clear();
}

std::string TmuxPane::tmux(const std::string& args) {
    // Error text is merged into the output because start() and stop() look for it. The empty
    // configuration keeps the user's own tmux settings out of the tests.
    return shell_output("LANG=C.UTF-8 tmux -S " + socket_ + " -f /dev/null " + args + " 2>&1");
}

std::string TmuxPane::capture(bool escapes) {
    return tmux(std::string("capture-pane -p -t kv") + (escapes ? " -e" : ""));
}

std::string TmuxPane::cursor() {
    return tmux("display-message -p -t kv '#{cursor_x},#{cursor_y}'");
}

bool TmuxPane::wait_for(const std::function<bool()>& done) {
    // 250 rounds of 20 ms make the five seconds; the time done() itself takes comes on top.
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool TmuxPane::wait_for_screen(const std::string& text) {
    return wait_for([&] { return capture(false).find(text) != std::string::npos; });
}
