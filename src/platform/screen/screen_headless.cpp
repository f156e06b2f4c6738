// The headless screen device.

#include "platform/screen/screen_headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/code_page.h"
#include "platform/base/console.h"
#include "platform/base/cp437.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_country.h"
#include "platform/dos/machine.h"
#include "platform/screen/key_script.h"

namespace {

// Plays the part of a screen without showing anything: the grid stays in memory and key bytes come
// from a script. A waiting read hands out queued bytes first and otherwise runs script entries,
// which may queue keys, append a dump, change a medium or report idle waits, until one gives an
// answer. Configuring, from the environment or from arguments, replaces the script and clears the
// queue, so it comes before typing bytes. One device object serves the whole process, and the free
// functions at the end work on it.
class HeadlessDevice : public ScreenDevice {
  public:
    void configure_from_environment() {
        // The options after "headless": a refused setting never gets here, the screen's
        // choice of device ends the program first.
        ScreenSetting setting;
        std::string ignored;
        screen_setting_parse(std::getenv("KVDOS_SCREEN"), &setting, &ignored);
        colour_ = setting.colour;
        animation_steps_ = setting.animation_steps;
        const char* dump = std::getenv("KVDOS_DUMP");
        dump_path_ = dump ? dump : "";
        const char* keys = std::getenv("KVDOS_KEYS");
        typed_.clear();
        idle_left_ = 0;
        load_error_.clear();
        if (keys && *keys) {
            // The failure is only recorded here, so a program that never waits for a key is not
            // stopped by it. The empty script keeps the file's name, which makes keys_can_come
            // answer true.
            if (key_script_load(&script_, keys, &load_error_) != 0)
                key_script_set_text(&script_, "", keys);
        } else {
            key_script_set_text(&script_, "", "");
        }
    }

    void configure(const std::string& script, bool colour, const std::string& dump_path) {
        colour_ = colour;
        animation_steps_ = SCREEN_ANIMATION_NONE;
        dump_path_ = dump_path;
        typed_.clear();
        idle_left_ = 0;
        load_error_.clear();
        key_script_set_text(&script_, script, "(test script)");
    }

    // Appended bytes are read before the next script entry is taken.
    void type(const std::string& bytes) { typed_ += bytes; }

    void begin() override {}
    void end() override {}
    bool colour() override { return colour_; }
    int animation_steps() override { return animation_steps_; }
    void present(const ScreenGrid&) override {}
    // A script that could not be loaded counts as one: the first wait reports it.
    bool keys_can_come() override { return !typed_.empty() || !script_.name.empty(); }

    int read_byte(uint8_t* byte, bool waiting) override {
        // One waiting call may work through several entries: dumps and media changes go round
        // again, and so does a text that yields no bytes. It ends with a byte, an idle answer or
        // the end of the program.
        for (;;) {
            if (!typed_.empty()) {
                *byte = static_cast<uint8_t>(typed_[0]);
                typed_.erase(0, 1);
                return 1;
            }
            // A poll stops before the idle count and the script, so polling changes neither.
            if (!waiting) return 0;
            if (idle_left_ > 0) {
                --idle_left_;
                return 0;
            }
            if (!load_error_.empty()) stop(load_error_);
            KeyScriptStep step = key_script_next(&script_);
            switch (step.kind) {
                case KeyScriptKind::end:
                    stop(script_.name.empty() ? std::string("no terminal and no key script "
                                                            "(KVDOS_KEYS) for the key the program "
                                                            "waits for")
                                              : "the key script " + script_.name +
                                                    " ran out while the program waits for a key");
                    break;
                case KeyScriptKind::error:
                    stop(script_.name + ", line " + std::to_string(step.line) + ": " +
                         step.message);
                    break;
                case KeyScriptKind::keys:
                    // Assigning loses nothing, because the script is only reached when the queue
                    // is empty.
                    typed_ = step.bytes;
                    // What the code page cannot hold is refused with a beep, as a refused key is.
                    for (int i = 0; i < step.refused; ++i) con_write("\a", 1);
                    if (step.refused) con_flush();
                    break;
                case KeyScriptKind::dump:
                case KeyScriptKind::dump_attributes:
                    write_dump(step.kind == KeyScriptKind::dump_attributes);
                    break;
                case KeyScriptKind::medium:
                    // Drives and media count from 0 inside, so the message adds 'A' and 1: drive 0
                    // with medium 1 reads as drive A: and medium 2.
                    if (machine_insert_medium(step.drive, step.medium) != 0)
                        stop(script_.name + ", line " + std::to_string(step.line) + ": drive " +
                             static_cast<char>('A' + step.drive) + ": has no medium " +
                             std::to_string(step.medium + 1));
                    break;
                case KeyScriptKind::idle:
                    // This call is itself the first idle wait: "idle 5" leaves 4 for the calls
                    // that follow.
                    idle_left_ = step.count - 1;
                    return 0;
            }
        }
    }

  private:
    [[noreturn]] void stop(const std::string& message) {
        // Standard output is flushed first so that the program's own output comes before the
        // message.
        std::fflush(stdout);
        std::fprintf(stderr, "kvdos: %s\n", message.c_str());
        platform_exit(SCREEN_SCRIPT_EXIT_CODE);
    }

    void write_dump(bool attributes) {
        std::string text = screen_dump_text(attributes);
        // Append mode collects the dumps one after another, across runs too. The file is opened
        // and closed for each dump, so earlier ones are already written if the program stops
        // later.
        FILE* f = dump_path_.empty() ? stderr : std::fopen(dump_path_.c_str(), "ab");
        if (!f) stop("cannot append the screen to " + dump_path_);
        std::fwrite(text.data(), 1, text.size(), f);
        if (f != stderr) std::fclose(f);
    }

    KeyScript script_;
    std::string typed_;
    std::string dump_path_;
    std::string load_error_;
    int idle_left_ = 0;
    int animation_steps_ = SCREEN_ANIMATION_NONE;
    bool colour_ = true;
};

HeadlessDevice* headless() {
    // Built at first use, which reads the environment once, and never deleted, so pointers to it
    // stay valid until the process ends.
    static HeadlessDevice* device = [] {
        auto* d = new HeadlessDevice;
        d->configure_from_environment();
        return d;
    }();
    return device;
}

}  // namespace

ScreenDevice* screen_headless_device() {
    return headless();
}

void screen_headless_start(const std::string& script, bool colour, const std::string& dump_path) {
    // The reset comes first so that a device in use ends, and the script starts on a blank grid
    // with the cursor at 0,0.
    screen_reset();
    headless()->configure(script, colour, dump_path);
    screen_use_device(headless());
}

void screen_headless_from_environment() {
    // Needed when the variables changed after the device was made; the script then starts from its
    // beginning again.
    headless()->configure_from_environment();
}

void screen_headless_type(const std::string& bytes) {
    headless()->type(bytes);
}

std::string screen_dump_text(bool attributes) {
    const ScreenGrid& g = screen_grid();
    char header[96];
    std::snprintf(header, sizeof header, "--- screen %d x %d, cursor %d,%d %s\n", g.rows, g.columns,
                  g.cursor_row, g.cursor_column, g.cursor_visible ? "shown" : "hidden");
    std::string out = header;
    int page = dos_code_page();
    std::vector<uint8_t> bytes(static_cast<size_t>(g.columns));
    std::vector<CellGlyph> glyphs(static_cast<size_t>(g.columns));
    for (int r = 0; r < g.rows; ++r) {
        // Finds the end of the visible text: trailing spaces, 00 and FF are cut, whatever their
        // attributes. A blank row still gives an empty line, so line numbers match screen rows.
        int last = g.columns;
        while (last > 0) {
            uint8_t ch = g.cells[static_cast<size_t>(r * g.columns + last - 1)].character;
            if (ch != ' ' && ch != 0 && ch != 0xFF) break;
            --last;
        }
        for (int c = 0; c < g.columns; ++c)
            bytes[static_cast<size_t>(c)] =
                g.cells[static_cast<size_t>(r * g.columns + c)].character;
        // The full row is converted, not just the part up to last, so glyphs has an entry for each
        // column.
        code_page_row(page, bytes.data(), g.columns, glyphs.data());
        for (int c = 0; c < last; ++c) {
            const CellGlyph& cell = glyphs[static_cast<size_t>(c)];
            // Cells of width 0 add nothing to the text, so a line can have fewer characters than
            // the row has cells.
            if (cell.width == 0) continue;
            char utf8[4];
            out.append(utf8, utf8_encode(cell.glyph, utf8));
        }
        out.push_back('\n');
    }
    if (attributes) {
        out += "--- attributes\n";
        static const char hex[] = "0123456789ABCDEF";
        for (int r = 0; r < g.rows; ++r) {
            for (int c = 0; c < g.columns; ++c) {
                uint8_t a = g.cells[static_cast<size_t>(r * g.columns + c)].attribute;
                // Two hex digits a cell, high half first: attribute 0x1F prints as 1F. These rows
                // are not trimmed, so a cell's digits start at twice its column.
                out.push_back(hex[a >> 4]);
                out.push_back(hex[a & 15]);
            }
            out.push_back('\n');
        }
    }
    return out;
}
