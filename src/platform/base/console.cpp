// Console output as bytes, and one key without echo.

#include "platform/base/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void con_write(const char* bytes, size_t count) {
    std::fwrite(bytes, 1, count, stdout);
}

void con_write_text(const char* text) {
    con_write(text, std::strlen(text));
}

void con_flush() {
    std::fflush(stdout);
}

int con_read_key() {
    // Text still in the buffer, such as a prompt, must be on the screen before the wait begins.
    con_flush();
    unsigned char c = 0;
    if (isatty(STDIN_FILENO)) {
        struct termios saved, raw;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            raw = saved;
            // Without ICANON a key arrives before Enter is pressed. Signal keys keep working
            // because ISIG is left alone.
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            ssize_t n = read(STDIN_FILENO, &c, 1);
            // Restored before the result is looked at, so a failed read also gives the terminal
            // back its settings.
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return n == 1 ? c : -1;
        }
    }
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        // A signal that interrupts the wait is not the end of input.
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}
