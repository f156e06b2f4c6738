// kvuitour: the interface library's boxes one after another, on the demo kit's message files
// and run-time file: the screen frame with its clock, an alert that waits, one left open, the
// please-wait box, the notice box, the error screen, a list with type-ahead and marking, a
// menu, a Yes/No box, a form with every kind of field, portals that scroll and overlap. Any key
// goes on; on the last screen the arrow keys scroll and Esc ends. The exit key (Alt F10, or
// Ctrl X) asks whether to leave the tour, on every screen.
//
// The machine is KVDOS_MACHINE's, else the one the build writes beside the kit's disk
// (build/kit/tour.ini: the disk as A:, the program started as A:\KVUITOUR.EXE).

#include <cstdio>
#include <cstring>
#include <string>

#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/base/exit.h"
#include "platform/base/host_options.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"
#include "platform/screen/terminal/terminal_screen.h"
#include "ui/alert.h"
#include "ui/error_screen.h"
#include "ui/form.h"
#include "ui/frame.h"
#include "ui/keyboard.h"
#include "ui/list.h"
#include "ui/logical_keys.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "ui/portal.h"
#include "ui/screen.h"
#include "ui/ui_start.h"

namespace {

// The tour's own texts go through the boxes as variable messages.
enum TourText : int {
    // Negative numbers name texts set at run time with msg_set_variable; set a text before a box,
    // help entry or legend uses its number. Each number needs to be unique, as a second text under
    // it would replace the first.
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
    TOUR_END = -17,
    TOUR_ARROWS = -13,
    TOUR_NEXT_GROUP = -14,
    TOUR_F11 = -15,
    TOUR_MOVE = -16,
    TOUR_LIST_TITLE = -18,
    TOUR_CHOSEN = -19,
    TOUR_MENU_TITLE = -20,
    // The ports use TOUR_COM1 - i for i from 0 to 3, so -22, -23 and -24 are taken although no
    // name shows it.
    TOUR_COM1 = -21,  // to -24
    TOUR_YES_NO = -25,
    TOUR_FORM_TITLE = -26,
    TOUR_FORM_HELP = -27,
    TOUR_LOAD_HIGH = -28,
    TOUR_LOAD_LOW = -29,
    TOUR_SUMMARY = -30,
    TOUR_LIST_HELP = -31,
    TOUR_PATH_HELP = -32,
    TOUR_NUMBER_HELP = -33,
    TOUR_CHOICE_HELP = -34,
    TOUR_WHERE = -35,
};

// The scrolling portal: its buffer's lines and those in view.
constexpr int k_buffer_rows = 40;
// The portal's height of 14 less 4, as in text_portal. The scrolling code also has 40, 39, 42 and
// the page step as plain numbers; change them together.
constexpr int k_view_rows = 10;

// Given to the overlay code as a callback. It answers an empty string, never null, while no
// directory is set.
const char* load_directory() {
    return msg_load_dir_is_set() ? msg_load_dir() : "";
}

// Puts the screen back when the program ends from inside the library, for example after the exit
// key. main takes the hook out again once it has called ui_stop itself.
void on_exit_hook() {
    ui_stop();
}

// As a start of the library that fails: exit code 1.
int fail(const char* what, const char* detail) {
    // The two parts are joined without a separator, so `what` brings its own colon and space or is
    // empty.
    std::fprintf(stderr, "kvuitour: %s%s\n", what, detail);
    return 1;
}

// A portal in the application area with a few lines of text, drawn.
int text_portal(int row, int column, int height, int width, const char* title, const char* text,
                int palette_attribute) {
    // The text buffer is four lines lower and two columns narrower than the box: 10 by 60 leaves 6
    // lines of 58 columns.
    int portal = ptl_create(row, column, height, width, height - 4, width - 2, true, title,
                            UI_ATTR_HIGHLIGHT, PTL_FRAME_DOUBLE, palette_attribute, false, false);
    // A negative number means no portal was made. It goes back to the caller before anything is
    // drawn into whichever portal is selected.
    if (portal < 0) return portal;
    ptl_select(portal);
    // Text and fill go into the portal first; ptl_refresh at the end shows them together.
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
    // The portal behind gives up its active state before the next one is laid over it.
    ptl_deactivate();
    // 40 lines in a buffer, 10 of them shown; the view follows the cursor.
    int list = ptl_create(6, 30, 14, 44, 40, 42, true, "Scrolling portal", UI_ATTR_HIGHLIGHT,
                          PTL_FRAME_SINGLE, UI_ATTR_HIGHLIGHT, false, false);
    // The portal behind is already on the screen, so it has to go before this early return.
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
    // row is the bar's line, first the top line in view, both from 0. The portal scrolls by itself
    // to follow ptl_cursor; first only repeats that movement for the help text and must keep the
    // same rule.
    int row = 0, first = 0;
    // Static, so the pointer given to msg_set_variable stays valid after the function returns.
    static char where[160];
    // Pushed once before the loop, so that each pass can pop one entry and push one. The pop after
    // the loop then brings back the tour's own help.
    keyhelp_push(MSG_LIBRARY_SLOT, TOUR_WHERE);
    for (;;) {
        // The view follows the bar; the key-help area tells where both are, since the view
        // stays put until the bar reaches its edge.
        if (row < first) first = row;
        if (row >= first + k_view_rows) first = row - k_view_rows + 1;
        std::snprintf(where, sizeof where,
                      "The bar is on line %d of %d; lines %d to %d are in view.\n"
                      "Up and Down arrow move the bar, PgUp and PgDn a page, Esc ends the tour.",
                      row + 1, k_buffer_rows, first + 1, first + k_view_rows);
        msg_set_variable(TOUR_WHERE, where);
        // Popping and pushing the entry makes the help area take up the new text, which is why the
        // variable is set first.
        keyhelp_pop();
        keyhelp_push(MSG_LIBRARY_SLOT, TOUR_WHERE);
        // The bar is an attribute over the whole line. It is set before the refresh and taken off
        // after the key, while row still names the old line; otherwise every visited line would
        // stay highlighted.
        ptl_attr(row, 0, 1, 42, UI_ATTR_HIGHLIGHT);
        ptl_cursor(row, 0);
        ptl_refresh();
        uint8_t key = 0;
        int kind = kbd_read_key(&key);
        // A negative kind ends the loop too, with no key to look at.
        if (kind < 0) break;
        ptl_attr(row, 0, 1, 42, UI_ATTR_NORMAL);
        if (key == 0) break;                           // Esc ends the tour
        if (key == 12 && row > 0) --row;               // Up arrow
        if (key == 13 && row < 39) ++row;              // Down arrow
        // A page is 9 lines, one less than the view, so one line stays as a landmark. The bar
        // stops at the ends: from 15 it goes to 6, from 5 to 0.
        if (key == 20) row = row > 9 ? row - 9 : 0;    // PgUp
        if (key == 21) row = row < 30 ? row + 9 : 39;  // PgDn
    }
    keyhelp_pop();
    // The upper portal goes first: it saved the part of the lower one that it covers, and puts
    // that back.
    ptl_remove(list);
    ptl_remove(back);
}

// A list of the kind the installer shows: type a letter to jump, F5 marks, Enter chooses.
void list_screen() {
    static const char* const names[] = {
        "A:\\",       "B:\\",       "C:\\",        "AUTOEXEC.BAT", "CONFIG.SYS",  "KVCLIENT.TXT",
        "KVLINK.COM", "KVNET.EXE",  "KVSTART.BAT", "NET.CFG",      "PROGMAN.INI", "QTK.INI",
        "README.TXT", "SYSTEM.INI", "WIN.INI",     "WINSOCK.DLL",  "XKVNET.EXE",  "ZONES.DAT",
    };
    msg_set_variable(TOUR_LIST_TITLE, "A list: type to find, F5 marks");
    msg_set_variable(TOUR_LIST_HELP,
                     "Type the start of a name to move the bar there; Backspace takes a letter "
                     "back.\nF5 marks, F7 clears the marks. Enter chooses, Esc goes on.");
    keyhelp_push(MSG_LIBRARY_SLOT, TOUR_LIST_HELP);
    // Opens a list of its own above any list in use. lst_free empties it and lst_pop brings the
    // earlier one back, so the two calls at the end belong to this one.
    lst_push();
    for (const char* name : names) lst_add(name, nullptr);
    int portal = ptl_create(4, 20, 12, 40, 8, 38, true, msg_text(TOUR_LIST_TITLE), UI_ATTR_NORMAL,
                            PTL_FRAME_DOUBLE, UI_ATTR_MARKED, false, false);
    // Without a portal the selection is skipped, but the list and the help entry are still taken
    // down below.
    if (portal >= 0) {
        ptl_select(portal);
        ptl_grow(' ', UI_ATTR_NORMAL);
        ListItem* current = nullptr;
        int bar = 0, offset = 0;
        // The answer tells what ended the selection and is compared with LST_END_ENTER below.
        // current points at the item under the bar.
        int end = lst_select(LST_END_ESC | LST_END_ENTER | 0x20, &offset, &current, nullptr, &bar);
        // Only the box goes here. The items stay until lst_free, so the marks and current can
        // still be read.
        ptl_remove(portal);
        int marked = 0;
        for (ListItem* i = lst_first(); i; i = i->next) marked += i->flags & LST_MARKED;
        static char chosen[96];
        std::snprintf(chosen, sizeof chosen, "%s %s, %d marked.",
                      end == LST_END_ENTER ? "You chose" : "You left the list at",
                      current ? current->text.c_str() : "-", marked);
        msg_set_variable(TOUR_CHOSEN, chosen);
        ui_alert_titled(msg_library(12), TOUR_CHOSEN);
    }
    // The list is freed only after the alert, when nothing refers to its items any more.
    lst_free();
    lst_pop();
    keyhelp_pop();
}

// Each port is added with the answer i + 1, so COM1 gives 1 and COM4 gives 4, and menu_run's
// result is the port number itself. Zero or less counts as leaving with Esc. The port texts set
// here stay set, and form_screen uses them again.
void menu_screen() {
    static const char* const ports[] = {"COM1  (3F8h, IRQ 4)", "COM2  (2F8h, IRQ 3)",
                                        "COM3  (3E8h, IRQ 4)", "COM4  (2E8h, IRQ 3)"};
    msg_set_variable(TOUR_MENU_TITLE, "A menu: the serial port");
    lst_push();
    for (int i = 0; i < 4; ++i) {
        msg_set_variable(TOUR_COM1 - i, ports[i]);
        menu_add(TOUR_COM1 - i, i + 1);
    }
    int port = menu_run(TOUR_MENU_TITLE, 0, 0, nullptr);
    lst_free();
    lst_pop();
    static char chosen[64];
    if (port > 0)
        std::snprintf(chosen, sizeof chosen, "The menu answered %d: COM%d.", port, port);
    else
        std::snprintf(chosen, sizeof chosen, "The menu was left with Esc.");
    msg_set_variable(TOUR_CHOSEN, chosen);
    ui_alert_titled(msg_library(12), TOUR_CHOSEN);
}

void yes_no_screen() {
    msg_set_variable(TOUR_YES_NO, "A Yes/No box: is %s a good name?");
    // The last argument fills the %s of the question. 1 is Yes, 0 is No, and other answers are
    // reported as Esc.
    int answer = ui_yes_no(TOUR_YES_NO, 0, 0, 1, "KVCLIENT");
    static char chosen[64];
    std::snprintf(chosen, sizeof chosen, "The box answered %s.",
                  answer == 1   ? "Yes"
                  : answer == 0 ? "No"
                                : "Esc");
    msg_set_variable(TOUR_CHOSEN, chosen);
    ui_alert_titled(msg_library(12), TOUR_CHOSEN);
}

// A form with every kind of field, as the installer's main screen has them.
void form_screen() {
    // The fields work on these variables through pointers. 65 bytes hold the 64 characters that
    // the field allows and the end mark.
    static char target[65] = "C:\\NET";
    static char client[65] = "C:\\KVCLIENT";
    static int16_t irq = 4, port = 1, load_high = 1;
    // One value per choice, of the same type as port, because the choice list is given pointers to
    // them.
    static int16_t port_values[4] = {1, 2, 3, 4};
    msg_set_variable(TOUR_FORM_TITLE, "A form: every kind of field");
    msg_set_variable(TOUR_FORM_HELP,
                     "Arrows move between fields, typing replaces, Enter or F3 edits.\n"
                     "F7 restores, F10 accepts, Esc leaves.");
    msg_set_variable(TOUR_PATH_HELP,
                     "A path: letters, digits, colon, backslash, dot and _ (a space becomes _).\n"
                     "Ctrl arrows move by words, F7 restores, Enter ends.");
    msg_set_variable(TOUR_NUMBER_HELP, "A number from 2 to 15; Enter checks the range.");
    msg_set_variable(TOUR_CHOICE_HELP, "Enter opens the list of choices; type to find one.");
    msg_set_variable(TOUR_LOAD_HIGH, "Yes");
    msg_set_variable(TOUR_LOAD_LOW, "No");
    keyhelp_push(MSG_LIBRARY_SLOT, TOUR_FORM_HELP);
    // The form gets a list level of its own, so that its choice lists do not disturb a list in
    // use.
    lst_push();
    frm_begin();
    const char* path_chars = "A..Z0..9:\\._~$";
    // Labels start at column 1 and fields at column 20, on rows 0 to 4; the five rows match the
    // height given to frm_run_boxed.
    fld_label(0, 1, "Target directory:");
    fld_text_limited(0, 20, 30, 0, target, 64, path_chars, -1, -1, MSG_LIBRARY_SLOT,
                     TOUR_PATH_HELP);
    fld_label(1, 1, "Client directory:");
    fld_text_limited(1, 20, 30, 0, client, 64, path_chars, -1, -1, MSG_LIBRARY_SLOT,
                     TOUR_PATH_HELP);
    fld_label(2, 1, "Serial IRQ:");
    fld_number(2, 20, FLD_ALIGN_LEFT, &irq, 2, 15, -1, -1, MSG_LIBRARY_SLOT, TOUR_NUMBER_HELP);
    fld_label(3, 1, "Serial port:");
    ChoiceList* ports = choice_new(-1, 0, 0, 0, 0, 0, &port);
    // The texts are those menu_screen set, so that screen must have run before this one. For i = 2
    // the text is TOUR_COM1 - 2 and the value 3, so choosing it makes port 3.
    for (int i = 0; i < 4; ++i) choice_add(ports, TOUR_COM1 - i, &port_values[i]);
    fld_choice(3, 20, 0, ports, -1, -1, MSG_LIBRARY_SLOT, TOUR_CHOICE_HELP);
    fld_label(4, 1, "Load high:");
    fld_yes_no(4, 20, 0, &load_high, TOUR_LOAD_HIGH, TOUR_LOAD_LOW, -1, -1, MSG_LIBRARY_SLOT,
               TOUR_CHOICE_HELP);
    // Below 0 the form could not be shown, 0 means nothing changed, and above 0 something did.
    int accepted = frm_run_boxed(TOUR_FORM_TITLE, 0, 0, 5, 54, 0, -1, true, false, 0);
    // frm_last_key is still asked after this, so the last key has to outlive the form.
    frm_end();
    lst_pop();
    keyhelp_pop();
    const char* ended = accepted < 0                ? "The form could not be shown."
                        : frm_last_key() == KEY_ESC ? "Esc left the form"
                        : frm_last_key() == KEY_F10 ? "F10 accepted the form"
                                                    : "The form ended";
    static char summary[400];
    std::snprintf(summary, sizeof summary,
                  "%s%s\nTarget: %s\nClient: %s\nIRQ %d, COM%d, load high: %s", ended,
                  accepted < 0 ? ""
                  : accepted   ? ", with changes."
                               : ", unchanged.",
                  target, client, irq, port, load_high ? "yes" : "no");
    msg_set_variable(TOUR_SUMMARY, summary);
    ui_alert_titled(msg_library(12), TOUR_SUMMARY);
}

const char k_help[] =
    "Usage: kvuitour [HOST-OPTION...]\n"
    "A tour of the kit's text-mode interface on the demo kit's message and overlay files: the\n"
    "screen frame, message boxes, the error screen, a list, a menu, a Yes/No box, a form and\n"
    "scrolling portals. Any key goes on to the next screen; Ctrl X or Alt F10 asks to leave.\n"
    "It runs on the DOS machine that KVDOS_MACHINE describes, or else on the build's\n"
    "kit/tour.ini beside the program's folder. KVDOS_SCREEN=headless with KVDOS_KEYS and\n"
    "KVDOS_DUMP runs it from a key script.\n"
    "\n"
    "Host options:\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "\n"
    "Exit code: 0, 1 when the start fails, 3 for a screen setting that is refused or a key\n"
    "script that runs out.\n";

}  // namespace

// Starts the machine, then the messages, then the interface, shows the boxes in turn and takes
// everything down again. A failure before ui_start returns 1 with a line on stderr.
int main(int argc, char** argv) {
    int rc = host_options_take(&argc, argv, "kvuitour", k_help, nullptr, 0, 1);
    if (rc != HOST_OPTIONS_GO_ON) return rc;
    if (argc > 1) {
        std::fprintf(stderr,
                     "kvuitour: takes no arguments\nTry 'kvuitour --help' for more information.\n");
        return 1;
    }
    terminal_screen_install();
    std::string error;
    const char* described = std::getenv("KVDOS_MACHINE");
    int started = 0;
    // A variable that is set but empty counts as not set.
    if (described && *described) {
        started = machine_start("KVUITOUR.EXE", &error);
    } else {
        // The build's description beside the kit's disk: <build>/bin/kvuitour -> <build>/kit.
        std::string self = argc > 0 ? argv[0] : "kvuitour";
        size_t slash = self.find_last_of('/');
        // A name without a slash means the current folder. For build/bin/kvuitour the description
        // is build/bin/../kit/tour.ini, which is build/kit/tour.ini.
        std::string bin = slash == std::string::npos ? "." : self.substr(0, slash);
        started = machine_load_file(bin + "/../kit/tour.ini", "KVUITOUR.EXE", &error);
    }
    if (started != 0) return fail("no machine: ", error.c_str());

    // The program's DOS path comes from the machine, so this follows the start above. It precedes
    // msg_open, which is given a bare file name, and load_directory hands the same folder to the
    // overlays.
    msg_set_load_dir(dos_program_path());
    msg_configure(MSG_READ_WHOLE, 256, 50);
    char reason[MSG_ERROR_SIZE] = {};
    if (msg_open(1, "INSTALL.MSG", reason) < 0) return fail("", reason);
    ovl_set_load_directory(&load_directory);
    // Registered before ui_start, so that a program end during the start also goes through
    // ui_stop.
    platform_on_exit(&on_exit_hook);
    msg_set_variable(TOUR_NAME, "KV interface tour");
    msg_set_variable(TOUR_SUBTITLE, "Boxes and portals");
    // As the installer starts the library: a one-line title bar, a legend line, two lines of
    // key help; a start that fails ends the program here with its reason.
    ui_help_off();
    UiOptions options;
    options.title_style = 2;
    options.legend_line = 1;
    options.keyhelp_lines = 2;
    options.clock_source = 1;
    // The options and the two title texts must be in place before ui_start draws the frame.
    ui_set_options(options);
    ui_start(TOUR_NAME, TOUR_SUBTITLE, msg_installer(1), 0, nullptr);

    msg_set_variable(TOUR_KEYHELP,
                     "Any key goes on to the next box.\n"
                     "On the last screen: Up and Down arrow, PgUp and PgDn scroll, Esc ends the "
                     "tour.");
    // The base entry of the key help. Screens with help of their own push it on top and pop it,
    // which brings this one back.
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
    // The array lives in main, so it stays valid until legend_pop.
    legend_push(static_cast<int>(sizeof legend / sizeof legend[0]), legend);

    frame_screen();

    msg_set_variable(TOUR_WAITING,
                     "This alert waits: it was laid out at the width that costs least, and "
                     "goes when a key is pressed.");
    ui_alert_titled(msg_library(12), TOUR_WAITING);

    msg_set_variable(TOUR_OPEN,
                     "This alert stays on screen while the program works on.\nPress "
                     "a key to close it.");
    // This kind of alert returns at once with a number for the box. The wait and the close are
    // separate calls, and work could go on between them.
    int open = ui_alert(-1, false, 8, 20, 4, TOUR_OPEN);
    kbd_wait_any();
    ui_alert_close(open);

    ui_wait_box(0, 0);
    kbd_wait_any();
    ui_wait_box_close();

    // The text is a printf format, so the argument has to be a long to match %ld.
    ui_notice("Not enough memory %ld", 24576L);

    ui_message(msg_library(18), ERR_FAILED);
    err_report(err_library(1), 0, ERR_FAILED, 30, 90);  // kvmsg library 601: d d

    list_screen();
    // Must come before form_screen, which takes its port names from here.
    menu_screen();
    yes_no_screen();
    form_screen();

    // Comes last, because the help texts promise that Esc ends the tour here.
    scrolling_portals();

    keyhelp_pop();
    legend_pop();
    ui_stop();
    // Removed after ui_stop, so that the end of the program does not stop the interface a second
    // time.
    platform_remove_exit_hook(&on_exit_hook);
    // The message files close last, since the interface shows texts from them until it stops.
    msg_close_all();
    return 0;
}
