#pragma once
// A tmux pane of its own for tests of programs on a real terminal: the pane runs a shell script,
// and the test sends keys and reads the screen back. Each pane has a server of its own, on a
// socket in a fresh folder, so that no two panes (of one process or of several) ever meet the
// same server, not even one that is still going away.

#include <functional>
#include <string>

// Runs a shell command and returns its standard output.
std::string shell_output(const std::string& command);

class TmuxPane {
  public:
    // Whether tmux is installed (tests skip without it).
    static bool available();
    // Starts a pane of columns × rows running `sh script` in `folder`; the socket's folder is
    // named after `tag`. Returns false (with the reason in `error`) when no server started.
    bool start(const std::string& tag, const std::string& folder, const std::string& script,
               int columns, int rows, std::string* error = nullptr);
    // Ends the pane's server and waits until it is gone (also done by the destructor).
    void stop();
    ~TmuxPane() { stop(); }

    std::string tmux(const std::string& args);
    // The pane's text, with colour escapes when asked.
    std::string capture(bool escapes = false);
    // "x,y" of the pane's cursor.
    std::string cursor();
    void key(const std::string& names) { tmux("send-keys -t kv " + names); }
    // Polls for up to five seconds.
    static bool wait_for(const std::function<bool()>& done);
    bool wait_for_screen(const std::string& text);

  private:
    std::string socket_folder_;
    std::string socket_;
};
