// The terminal screen device on ncursesw.

#define NCURSES_WIDECHAR 1
#include "platform/screen/terminal/terminal_screen.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_country.h"
#include "platform/screen/key_decode.h"
#include "platform/screen/screen.h"

namespace {

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, grey) as curses colours.
const short k_curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const int k_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
constexpr int k_signal_count = sizeof(k_signals) / sizeof(k_signals[0]);

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resume = 0;  // stopped while the terminal was taken, and continued
volatile sig_atomic_t g_active = 0;  // the terminal is taken (what a signal must undo)

enum class ColourMode { none, eight, sixteen };

uint64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// Bytes this process has written, from the kernel's count.
long written_bytes() {
    int fd = open("/proc/self/io", O_RDONLY);
    if (fd < 0) return -1;
    char text[512];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* p = std::strstr(text, "wchar:");
    return p ? std::atol(p + 6) : -1;
}

class TerminalDevice;
TerminalDevice* g_device = nullptr;
struct sigaction g_saved_actions[k_signal_count];
struct sigaction g_saved_winch;
struct sigaction g_saved_tstp;

void restore_terminal_now();

void on_signal(int sig) {
    restore_terminal_now();
    for (int i = 0; i < k_signal_count; ++i)
        if (k_signals[i] == sig) sigaction(sig, &g_saved_actions[i], nullptr);
    raise(sig);
}

void on_winch(int) {
    g_resized = 1;
}

// A stop gives the terminal back for the shell; after the continue the next update takes it again.
void on_tstp(int) {
    bool was_active = g_active;
    restore_terminal_now();
    struct sigaction dfl, ours;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    if (was_active) {
        g_resume = 1;
        g_resized = 1;
    }
}

class TerminalDevice : public ScreenDevice {
  public:
    ~TerminalDevice() override {
        end();
        if (screen_) delscreen(screen_);
        if (g_device == this) g_device = nullptr;
    }

    void begin() override {
        if (g_active) return;
        if (!screen_) {
            std::setlocale(LC_CTYPE, "");
            utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
            decoder_.utf8 = utf8_;
            decoder_.code_page = dos_code_page();
            install_signals();
            screen_ = newterm(nullptr, stdout, stdin);
            // A terminal that cannot move its cursor (TERM=dumb among them) would show the
            // screen as a stream of lines while the program takes keys blind.
            bool known = screen_ != nullptr, addressable = false;
            if (known) {
                set_term(screen_);
                char* cup = tigetstr(const_cast<char*>("cup"));
                addressable = cup && cup != reinterpret_cast<char*>(-1);
                if (!addressable) {
                    endwin();
                    delscreen(screen_);
                    screen_ = nullptr;
                }
            }
            if (!addressable) {
                restore_signals();
                const char* term = std::getenv("TERM");
                std::fprintf(stderr, "kvdos: this terminal (TERM=%s) cannot show the screen%s\n",
                             term ? term : "", known ? ": it cannot move its cursor" : "");
                platform_exit(1);
            }
            setup_colours();
        } else {
            install_signals();
            set_term(screen_);
            reset_prog_mode();
        }
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, FALSE);
        g_active = 1;
        g_device = this;
        stats_.total_bytes = 0;
        repaint_all();
        platform_on_exit(&exit_hook);
        if (!atexit_set_) {
            std::atexit(&exit_hook);
            atexit_set_ = true;
        }
    }

    void end() override {
        if (!g_active) return;
        restore();
        platform_remove_exit_hook(&exit_hook);
        restore_signals();
    }

    // Gives the terminal back: what signal handlers and exit hooks call.
    void restore() {
        if (!g_active) return;
        g_active = 0;
        curs_set(1);
        endwin();
        std::fflush(stdout);
    }

    bool colour() override { return colours_ != ColourMode::none; }
    // Each step of an opening animation is one update of the terminal: a few keep it short.
    int animation_steps() override { return 6; }

    void present(const ScreenGrid& grid) override {
        if (g_resume) resume();
        if (!g_active) return;
        if (g_resized) take_new_size();
        long before = written_bytes();
        bool was_small = too_small_;
        too_small_ = LINES < grid.rows || COLS < grid.columns;
        if (was_small && !too_small_) drop_waiting_keys();
        if (too_small_) {
            show_too_small(grid);
        } else {
            draw(grid);
        }
        long after = written_bytes();
        stats_.last_present_bytes = before >= 0 && after >= before ? after - before : -1;
        if (stats_.last_present_bytes > 0) stats_.total_bytes += stats_.last_present_bytes;
        ++stats_.presents;
    }

    int read_byte(uint8_t* byte, bool waiting) override {
        if ((g_resized || g_resume) && (g_active || g_resume)) present(screen_grid());
        if (queue_.empty()) fill_queue(waiting);
        // Keys pressed while the terminal is too small were meant for the resizing, not for
        // a screen the user cannot see.
        if (too_small_) queue_.clear();
        if (queue_.empty()) return 0;
        *byte = static_cast<uint8_t>(queue_[0]);
        queue_.erase(0, 1);
        return 1;
    }

    void repaint_all() {
        shown_.assign(shown_.size(), Shown{});
        shown_valid_ = false;
        if (g_active) clearok(curscr, TRUE);
    }

    TerminalStats stats() const { return stats_; }

    static void exit_hook() {
        if (g_device) g_device->restore();
    }

  private:
    // What a cell of the terminal shows (a glyph that no cell has until it is drawn).
    struct Shown {
        char32_t glyph = 0xFFFFFFFF;
        uint8_t attribute = 0xFF;
        uint8_t width = 1;
        bool operator==(const Shown&) const = default;
    };

    void install_signals() {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < k_signal_count; ++i) sigaction(k_signals[i], &sa, &g_saved_actions[i]);
        struct sigaction winch;
        std::memset(&winch, 0, sizeof winch);
        winch.sa_handler = on_winch;
        sigemptyset(&winch.sa_mask);
        winch.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &winch, &g_saved_winch);
        winch.sa_handler = on_tstp;
        sigaction(SIGTSTP, &winch, &g_saved_tstp);
    }

    void restore_signals() {
        for (int i = 0; i < k_signal_count; ++i)
            sigaction(k_signals[i], &g_saved_actions[i], nullptr);
        sigaction(SIGWINCH, &g_saved_winch, nullptr);
        sigaction(SIGTSTP, &g_saved_tstp, nullptr);
    }

    // Takes the terminal again after a stop and a continue.
    void resume() {
        g_resume = 0;
        if (g_active || !screen_) return;
        set_term(screen_);
        reset_prog_mode();
        raw();
        noecho();
        nonl();
        g_active = 1;
        repaint_all();
    }

    // Pair n is background * colours + foreground; pair 0 is the terminal's own and cannot be
    // set, so black on black (where the PC shows nothing) is drawn as a blank instead.
    void setup_colours() {
        colours_ = ColourMode::none;
        if (!has_colors() || start_color() == ERR) return;
        if (COLORS >= 16 && COLOR_PAIRS >= 128) {
            colours_ = ColourMode::sixteen;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    if (bg * 16 + fg > 0)
                        init_pair(static_cast<short>(bg * 16 + fg),
                                  static_cast<short>(k_curses_colour[fg & 7] + (fg & 8)),
                                  k_curses_colour[bg]);
        } else if (COLOR_PAIRS >= 64) {
            colours_ = ColourMode::eight;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg)
                    if (bg * 8 + fg > 0)
                        init_pair(static_cast<short>(bg * 8 + fg), k_curses_colour[fg],
                                  k_curses_colour[bg]);
        }
    }

    // The terminal's attributes and pair for a PC attribute; *blank when the glyph is not to
    // be seen.
    void cell_look(uint8_t a, attr_t* attrs, short* pair, bool* blank) const {
        int fg = a & 15, bg = (a >> 4) & 7;
        *attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
        *pair = 0;
        *blank = false;
        switch (colours_) {
            case ColourMode::sixteen:
                *pair = static_cast<short>(bg * 16 + fg);
                break;
            case ColourMode::eight:
                *pair = static_cast<short>(bg * 8 + (fg & 7));
                if (fg & 8) *attrs |= A_BOLD;
                break;
            case ColourMode::none:
                // A monochrome display: dark on light is reverse video, bright is bold.
                if (bg > (fg & 7)) *attrs |= A_REVERSE;
                if (fg & 8) *attrs |= A_BOLD;
                *blank = fg == 0 && bg == 0;
                return;
        }
        if (*pair == 0) {
            // Black on black: a blank; dark grey on black (8 colours): dim grey.
            *pair = 7;
            *blank = !(*attrs & A_BOLD);
            if (*attrs & A_BOLD) *attrs = (*attrs & ~A_BOLD) | A_DIM;
        }
    }

    void put_cell(int row, int column, const Shown& c) {
        wchar_t glyph[2] = {0, 0};
        glyph[0] =
            utf8_ ? static_cast<wchar_t>(c.glyph) : static_cast<wchar_t>(glyph_ascii(c.glyph));
        if (glyph[0] == 0xA0) glyph[0] = ' ';
        attr_t attrs;
        short pair;
        bool blank;
        cell_look(c.attribute, &attrs, &pair, &blank);
        if (blank) glyph[0] = ' ';
        cchar_t cc;
        if (c.width == 2 && (!utf8_ || blank)) {
            // Two columns of stand-ins where the terminal cannot show the wide glyph.
            if (!blank) glyph[0] = '?';
            setcchar(&cc, glyph, attrs, pair, nullptr);
            mvadd_wch(row, column, &cc);
            mvadd_wch(row, column + 1, &cc);
            return;
        }
        setcchar(&cc, glyph, attrs, pair, nullptr);
        mvadd_wch(row, column, &cc);
    }

    void draw(const ScreenGrid& grid) {
        size_t count = grid.cells.size();
        if (shown_.size() != count || !shown_valid_) {
            if (!shown_valid_) erase();
            shown_.assign(count, Shown{});
        }
        int page = dos_code_page();
        row_bytes_.resize(static_cast<size_t>(grid.columns));
        row_glyphs_.resize(static_cast<size_t>(grid.columns));
        for (int r = 0; r < grid.rows; ++r) {
            const ScreenCell* cells = &grid.cells[static_cast<size_t>(r * grid.columns)];
            for (int c = 0; c < grid.columns; ++c)
                row_bytes_[static_cast<size_t>(c)] = cells[c].character;
            code_page_row(page, row_bytes_.data(), grid.columns, row_glyphs_.data());
            for (int c = 0; c < grid.columns; ++c) {
                const CellGlyph& g = row_glyphs_[static_cast<size_t>(c)];
                // The second column of a wide glyph shows as its first does.
                uint8_t attribute =
                    g.width == 0 && c > 0 ? cells[c - 1].attribute : cells[c].attribute;
                Shown want{g.glyph, attribute, g.width};
                Shown& have = shown_[static_cast<size_t>(r * grid.columns + c)];
                if (shown_valid_ && have == want) continue;
                if (g.width != 0) put_cell(r, c, want);
                have = want;
            }
        }
        shown_valid_ = true;
        curs_set(grid.cursor_visible ? 1 : 0);
        move(grid.cursor_row, grid.cursor_column);
        refresh();
    }

    void show_too_small(const ScreenGrid& grid) {
        shown_valid_ = false;
        erase();
        char line[128];
        std::snprintf(line, sizeof line, "This screen needs a terminal of %d x %d characters;",
                      grid.columns, grid.rows);
        mvaddnstr(0, 0, line, COLS);
        std::snprintf(line, sizeof line, "this one has %d x %d. Please make it larger.", COLS,
                      LINES);
        if (LINES > 1) mvaddnstr(1, 0, line, COLS);
        curs_set(0);
        refresh();
    }

    void take_new_size() {
        g_resized = 0;
        struct winsize ws;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            resizeterm(ws.ws_row, ws.ws_col);
        repaint_all();
    }

    // What was typed while the "make it larger" message showed, read or not yet read.
    void drop_waiting_keys() {
        queue_.clear();
        int refused = decoder_.refused;
        decoder_ = KeyDecoder{};
        decoder_.utf8 = utf8_;
        decoder_.code_page = dos_code_page();
        decoder_.refused = refused;
        uint8_t bytes[256];
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) &&
               read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
        }
    }

    void fill_queue(bool waiting) {
        uint64_t now = monotonic_ms();
        key_decode_tick(&decoder_, now, &queue_);
        if (!queue_.empty()) return;
        // While a sequence is unfinished, wait no longer than it may take to finish.
        long timeout = waiting ? 20 : 0;
        long pending = key_decode_wait_ms(decoder_, now);
        if (pending >= 0 && pending < timeout) timeout = pending;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(timeout));
        now = monotonic_ms();
        if (ready > 0) {
            uint8_t bytes[64];
            ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
            if (n > 0) {
                key_decode_feed(&decoder_, bytes, static_cast<size_t>(n), now, &queue_);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                restore();
                std::fprintf(stderr, "kvdos: the terminal is gone\n");
                platform_exit(1);
            }
        }
        key_decode_tick(&decoder_, now, &queue_);
        if (decoder_.refused != beeped_) {
            // A character the code page cannot hold is refused as a refused key is: a beep.
            beeped_ = decoder_.refused;
            beep();
        }
    }

    SCREEN* screen_ = nullptr;
    bool utf8_ = true;
    bool atexit_set_ = false;
    ColourMode colours_ = ColourMode::none;
    std::vector<Shown> shown_;
    std::vector<uint8_t> row_bytes_;
    std::vector<CellGlyph> row_glyphs_;
    bool shown_valid_ = false;
    bool too_small_ = false;
    KeyDecoder decoder_;
    int beeped_ = 0;
    std::string queue_;
    TerminalStats stats_;
};

void restore_terminal_now() {
    if (g_device) g_device->restore();
}

TerminalDevice* make_device() {
    return new TerminalDevice;
}

ScreenDevice* factory() {
    TerminalDevice* d = make_device();
    g_device = d;
    return d;
}

}  // namespace

void terminal_screen_install() {
    screen_set_terminal_factory(&factory);
}

TerminalStats terminal_screen_stats() {
    return g_device ? g_device->stats() : TerminalStats{};
}

void terminal_screen_repaint_all() {
    if (g_device) g_device->repaint_all();
}
