// kvuitour: the interface library's boxes one after another, on the demo kit's message files
// and run-time file: the screen frame with its clock, an alert that waits, one left open, the
// please-wait box, the notice box, the error screen, portals that scroll and overlap. Any key
// goes on; on the last screen the arrow keys scroll and Esc ends.
//
// The machine is KVDOS_MACHINE's, else the one the build writes beside the kit's disk
// (build/kit/tour.ini: the disk as A:, the program started as A:\KVUITOUR.EXE).

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos_system.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_screen.h"
#include "ui/alert.h"
#include "ui/error_screen.h"
#include "ui/frame.h"
#include "ui/keyboard.h"
#include "ui/overlay.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// The tour's own texts go through the boxes as variable messages.
enum TourText : int {
    TOUR_FRAME = -2,
    TOUR_WAITING = -3,
    TOUR_OPEN = -4,
    TOUR_TITLE = -5,
    TOUR_PORTALS = -6,
    TOUR_KEYHELP = -7,
    TOUR_NAME = -8,
    TOUR_SUBTITLE = -9,
    TOUR_GO_ON = -10,
    TOUR_SCROLL = -11,
    TOUR_END = -12,
    TOUR_ARROWS = -13,
    TOUR_NEXT_GROUP = -14,
    TOUR_F11 = -15,
    TOUR_MOVE = -16,
};

const char* load_directory() {
    return msg_load_dir_is_set() ? msg_load_dir() : "";
}

bool g_screen_up = false;

void stop_screen() {
    if (!g_screen_up) return;
    g_screen_up = false;
    frame_stop();
    err_screen_destroy();
    scr_give_back();
    scr_close();
    scr_final();
}

void on_exit_hook() {
    stop_screen();
}

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "kvuitour: %s%s\n", what, detail);
    return 2;
}

// A portal in the application area with a few lines of text, drawn.
int text_portal(int row, int column, int height, int width, const char* title, const char* text,
                int palette_attribute) {
    int portal = ptl_create(row, column, height, width, height - 4, width - 2, true, title,
                            UI_ATTR_HIGHLIGHT, PTL_FRAME_DOUBLE, palette_attribute, false, false);
    if (portal < 0) return portal;
    ptl_select(portal);
    ptl_text(0, 1, text, UI_ATTR_NORMAL);
    ptl_grow(' ', UI_ATTR_NORMAL);
    ptl_refresh();
    return portal;
}

void frame_screen() {
    const char* text =
        "The title bar shows the program's titles and the clock, which is redrawn while the "
        "library waits for a key. Below: the key-help area and the legend line; when not all "
        "legend items fit, F11 shows the next group.\n\nPress a key to see an alert.";
    int p = text_portal(4, 10, 10, 60, "Screen frame", text, UI_ATTR_MARKED);
    kbd_wait_any();
    ptl_remove(p);
}

void scrolling_portals() {
    int back = text_portal(3, 4, 9, 40, "Behind",
                           "An overlapping portal saves the screen under it and puts it back "
                           "when it goes.",
                           UI_ATTR_MARKED);
    ptl_deactivate();
    // 40 lines in a buffer, 10 of them shown; the view follows the cursor.
    int list = ptl_create(6, 30, 14, 44, 40, 42, true, "Scrolling portal", UI_ATTR_HIGHLIGHT,
                          PTL_FRAME_SINGLE, UI_ATTR_HIGHLIGHT, false, false);
    if (list < 0) {
        ptl_remove(back);
        return;
    }
    ptl_select(list);
    for (int i = 0; i < 40; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, " Line %2d of the portal's buffer", i + 1);
        ptl_put(i, 0, line, UI_ATTR_NORMAL, static_cast<int>(std::strlen(line)));
    }
    ptl_grow(' ', UI_ATTR_NORMAL);
    int row = 0;
    for (;;) {
        ptl_attr(row, 0, 1, 42, UI_ATTR_HIGHLIGHT);
        ptl_cursor(row, 0);
        ptl_refresh();
        uint8_t key = 0;
        int kind = kbd_read_key(&key);
        if (kind < 0) break;
        ptl_attr(row, 0, 1, 42, UI_ATTR_NORMAL);
        if (key == 0) break;                           // Esc ends the tour
        if (key == 12 && row > 0) --row;               // Up arrow
        if (key == 13 && row < 39) ++row;              // Down arrow
        if (key == 20) row = row > 9 ? row - 9 : 0;    // PgUp
        if (key == 21) row = row < 30 ? row + 9 : 39;  // PgDn
    }
    ptl_remove(list);
    ptl_remove(back);
}

}  // namespace

int main(int argc, char** argv) {
    terminal_screen_install();
    std::string error;
    const char* described = std::getenv("KVDOS_MACHINE");
    int started = 0;
    if (described && *described) {
        started = machine_start("KVUITOUR.EXE", &error);
    } else {
        // The build's description beside the kit's disk: <build>/bin/kvuitour -> <build>/kit.
        std::string self = argc > 0 ? argv[0] : "kvuitour";
        size_t slash = self.find_last_of('/');
        std::string bin = slash == std::string::npos ? "." : self.substr(0, slash);
        started = machine_load_file(bin + "/../kit/tour.ini", "KVUITOUR.EXE", &error);
    }
    if (started != 0) return fail("no machine: ", error.c_str());

    msg_set_load_dir(dos_program_path());
    msg_configure(MSG_READ_WHOLE, 256, 50);
    char reason[MSG_ERROR_SIZE] = {};
    if (msg_open(0, "PANELLIB.MSG", reason) < 0) return fail("", reason);
    if (msg_open(1, "INSTALL.MSG", reason) < 0) return fail("", reason);
    if (err_open() != 0) return fail("the error file cannot be opened", "");
    ovl_set_load_directory(&load_directory);
    char machine_type[OVL_MACHINE_TYPE_SIZE];
    if (ovl_load(machine_type) != 0) return fail("the run-time file cannot be loaded", "");

    platform_on_exit(&on_exit_hook);
    ui_set_stop(&stop_screen);
    scr_take_over();
    scr_open();
    scr_init();
    g_screen_up = true;
    msg_set_variable(TOUR_NAME, "KV interface tour");
    msg_set_variable(TOUR_SUBTITLE, "Boxes and portals");
    UiFrameOptions options;
    options.title_message = TOUR_NAME;
    options.subtitle_message = TOUR_SUBTITLE;
    ptl_set_reserves(options.title_lines, options.keyhelp_lines + options.legend_lines);
    if (err_screen_create() != 0 || frame_start(options) != 0) {
        stop_screen();
        return fail("the screen frame cannot be made", "");
    }

    msg_set_variable(TOUR_KEYHELP,
                     "Any key goes on to the next box. On the last screen: Up and Down arrow, "
                     "PgUp and PgDn scroll, Esc ends the tour.");
    keyhelp_push(MSG_LIBRARY_SLOT, TOUR_KEYHELP);
    msg_set_variable(TOUR_GO_ON, "next box");
    msg_set_variable(TOUR_SCROLL, "scroll a page");
    msg_set_variable(TOUR_END, "end the tour (last screen)");
    msg_set_variable(TOUR_ARROWS, "Up/Down");
    msg_set_variable(TOUR_NEXT_GROUP, "more keys");
    msg_set_variable(TOUR_F11, "F11");
    msg_set_variable(TOUR_MOVE, "move the bar");
    // More items than one line holds: F11 shows the next group.
    const LegendItem legend[] = {
        {MSG_LIBRARY_SLOT, 485, TOUR_GO_ON},           {MSG_LIBRARY_SLOT, TOUR_ARROWS, TOUR_MOVE},
        {MSG_LIBRARY_SLOT, 166, TOUR_SCROLL},          {MSG_LIBRARY_SLOT, 106, TOUR_END},
        {MSG_LIBRARY_SLOT, TOUR_F11, TOUR_NEXT_GROUP}, {MSG_LIBRARY_SLOT, 122, 452},
    };
    legend_push(static_cast<int>(sizeof legend / sizeof legend[0]), legend);

    frame_screen();

    msg_set_variable(TOUR_WAITING,
                     "This alert waits: it was laid out at the width that costs least, and "
                     "goes when a key is pressed.");
    ui_alert_titled(msg_library(12), TOUR_WAITING);

    msg_set_variable(TOUR_OPEN,
                     "This alert stays on screen while the program works on.\nPress "
                     "a key to close it.");
    int open = ui_alert(-1, false, 8, 20, 4, TOUR_OPEN);
    kbd_wait_any();
    ui_alert_close(open);

    ui_wait_box(0, 0);
    kbd_wait_any();
    ui_wait_box_close();

    ui_notice("Not enough memory %ld", 24576L);

    ui_message(msg_library(18), ERR_FAILED);
    err_report(err_library(1), 0, ERR_FAILED, 30, 90);  // kvmsg library 601: d d

    scrolling_portals();

    keyhelp_pop();
    legend_pop();
    stop_screen();
    platform_remove_exit_hook(&on_exit_hook);
    msg_close_all();
    err_close();
    return 0;
}
