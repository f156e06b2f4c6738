// Starting and stopping the library, the exit key, the help files.

#include "ui/ui_start.h"

#include <cstring>
#include <string>
#include <vector>

#include "locale/characters.h"
#include "locale/format.h"
#include "messages/language_search.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "platform/base/byte_order.h"
#include "platform/base/console.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "ui/error_screen.h"
#include "ui/form.h"
#include "ui/frame.h"
#include "ui/help.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// One list for both uses: exit_keys_hot makes these keys hot, ui_confirm_exit disables them while
// it asks.
constexpr int k_exit_keys[] = {KEY_ALT_F10, KEY_EXIT_2, KEY_EXIT_3};
constexpr const char* k_error_file = "PANELLIB.IDX";
constexpr const char* k_library_help = "PANELLIB.HEP";
constexpr int k_help_version_entry = 53;

// A handle of -1 means no open file, and entries is then -1 too. index_start is the file position
// of the index, and the offsets of the texts count from it as well.
struct HelpFile {
    int handle = -1;
    int entries = -1;
    uint32_t index_start = 0;
};

// `started` is set as ui_start begins and locks the options; `running` is set only when it has
// finished and is what ui_stop tests. ui_stop leaves `started` set, so the options stay locked
// until ui_start_reset.
struct UiRun {
    UiOptions options;
    bool started = false;
    bool running = false;
    bool saved_ctrl_break = true;
    bool library_help = false;
    char prefix[9] = {};
    char machine_type[OVL_MACHINE_TYPE_SIZE] = {};
    int help_row = 0, help_column = 0, help_height = 0;  // the help display's place
    HelpFile application_help, library_help_file;
};

UiRun& run_state() {
    static UiRun r;
    return r;
}

// Ends the process with code 1, after giving the exit callback 1. It does not touch the screen, so
// a caller that has opened it must give it back and close it first. The text is written before the
// message files close. Null writes the closing text alone.
[[noreturn]] void fail_start(const char* text) {
    if (text) con_write_text(text);
    con_write_text(MSG_START_FAILURE_END);
    msg_close_all();
    if (void (*callback)(int) = ui_state().boxes.exit_callback) callback(1);
    platform_exit(1);
}

// One text argument.
struct OneText {
    FormatArg list[2];
    explicit OneText(const char* text) : list{FormatArg(text), FormatArg()} {}
    operator FormatArgs() const { return FormatArgs(list, 1); }
};
OneText args_of(const char* text) {
    return OneText(text);
}

// The palette is selected before the fill, which translates its attribute at the call.
void clear_screen_palette_0() {
    int rows = 0, columns = 0;
    pal_select(0);
    scr_size(&rows, &columns);
    scr_fill(0, 0, rows, columns, ' ', UI_ATTR_NORMAL);
    scr_cursor_set(0, 0);
}

// Reads a help file's header: 0, or LMSG_HELP_FILE_INVALID (not a help file of this layout).
int read_help_header(int handle, HelpFile* file) {
    uint8_t head[512];
    size_t got = 0;
    if (dos_read(handle, head, sizeof head, &got) != 0) return LMSG_HELP_FILE_INVALID;
    // Any text before the 0x1A byte is skipped; that byte must lie within the first 410.
    size_t at = 0;
    while (at < got && at < 410 && head[at] != 0x1A) ++at;
    // 0x1A, major, two minor bytes, signature, type, 22 bytes, the 16-bit count.
    if (at >= 410 || at + 1 + 3 + 3 + 1 + 22 + 2 > got) return LMSG_HELP_FILE_INVALID;
    // With 0x1A at position 100, p is at 101, the count at 130 and the index at 132. The two minor
    // version bytes p[1] and p[2] are not checked.
    const uint8_t* p = head + at + 1;
    if (p[0] != 1 || p[3] != 0x01 || p[4] != 0x23 || p[5] != 0xFA || p[6] != 4)
        return LMSG_HELP_FILE_INVALID;
    const uint8_t* count = p + 7 + 22;
    file->entries = le16(count);
    file->index_start = static_cast<uint32_t>(count + 2 - head);
    return 0;
}

// The text of a help entry ("" when it cannot be read).
std::string help_entry_text(const HelpFile& file, int entry) {
    if (file.handle < 0 || entry >= file.entries) return "";
    uint8_t pair[8];
    size_t got = 0;
    uint32_t where = 0;
    // An index record is 8 bytes, a little-endian offset and length. With the index at 132, entry
    // 53 is read at 132 + 424 = 556.
    if (dos_seek(file.handle, file.index_start + entry * 8, DOS_SEEK_SET, &where) != 0 ||
        dos_read(file.handle, pair, 8, &got) != 0 || got != 8)
        return "";
    uint32_t offset = le32(pair);
    uint32_t length = le32(pair + 4);
    // The length comes from the file, so it is capped before memory is taken for it.
    if (length > 4096) length = 4096;
    std::string text(length, '\0');
    // The text starts 10 bytes past its offset: offset 1000 with the index at 132 is position
    // 1142.
    if (dos_seek(file.handle, file.index_start + offset + 10, DOS_SEEK_SET, &where) != 0 ||
        dos_read(file.handle, text.data(), length, &got) != 0)
        return "";
    // A file that ends early gives the part that was read.
    text.resize(got);
    return text;
}

// Opens a help file found by msg_find; shows why when it fails.
void open_help(const char* name, HelpFile* file) {
    char path[MSG_PATH_SIZE] = {};
    int message = 0;
    if (msg_find(name, path, nullptr) != 0) {
        message = LMSG_HELP_FILE_NOT_FOUND;
    } else if (dos_open(path, DOS_READ, &file->handle) != 0) {
        file->handle = -1;
        message = LMSG_HELP_FILE_NOT_OPENED;
    } else if (read_help_header(file->handle, file) != 0) {
        (void)dos_close(file->handle);
        // Cleared so that close_help does not close the same handle a second time.
        file->handle = -1;
        file->entries = -1;
        message = LMSG_HELP_FILE_INVALID;
    }
    if (message == LMSG_HELP_FILE_NOT_FOUND)
        ui_message(msg_library(LMSG_HELP_FILE_NOT_FOUND), ERR_FAILED, name);  // kvmsg library 91: s
    if (message == LMSG_HELP_FILE_NOT_OPENED)
        ui_message(msg_library(LMSG_HELP_FILE_NOT_OPENED), ERR_FAILED,
                   name);  // kvmsg library 92: s
    if (message == LMSG_HELP_FILE_INVALID)
        ui_message(msg_library(LMSG_HELP_FILE_INVALID), ERR_FAILED, name);  // kvmsg library 93: s
}

// Resets the whole record, so a repeated call closes nothing.
void close_help(HelpFile* file) {
    if (file->handle >= 0) (void)dos_close(file->handle);
    *file = HelpFile{};
}

// Hands over the entry counts, -1 for a file that is not open. Call it after opening or closing
// either file, or the help display keeps the old counts.
void update_help_counts() {
    UiRun& r = run_state();
    help_set_files(r.application_help.entries, r.library_help_file.entries);
}

// "VeRsIoN=" and the version after it, or "".
std::string version_in(const char* text) {
    const char* at = std::strstr(text, "VeRsIoN=");
    if (!at) return "";
    // Skips the 8 characters of the marker; "VeRsIoN=4.01 x" gives "4.01".
    at += 8;
    size_t n = 0;
    while (at[n] && at[n] != ' ' && at[n] != '\r' && at[n] != '\n') ++n;
    return std::string(at, n);
}

// F1 with the help context on top: help files are optional, so the display says only what
// would be shown.
void help_key(int) {
    ui_beep();
}

void exit_keys_hot() {
    for (int key : k_exit_keys) kbd_set_hotkey(key, &ui_exit_key);
}

}  // namespace

// The files are closed before the record is overwritten, as their handles would be lost with it.
// Options can be set again afterwards.
void ui_start_reset() {
    UiRun& r = run_state();
    close_help(&r.application_help);
    close_help(&r.library_help_file);
    r = UiRun{};
}

void ui_set_options(const UiOptions& options) {
    UiRun& r = run_state();
    // Once ui_start has begun, new options are ignored without a report.
    if (r.started) return;
    // A style outside 0 to 2 keeps the earlier one.
    if (options.title_style >= 0 && options.title_style <= 2)
        r.options.title_style = options.title_style;
    r.options.reserved = options.reserved;
    r.options.legend_line = options.legend_line >= 1 ? 1 : 0;
    // 1 becomes 2 and a negative count 0; other values stay as given.
    r.options.keyhelp_lines =
        options.keyhelp_lines == 1 ? 2 : (options.keyhelp_lines < 0 ? 0 : options.keyhelp_lines);
    r.options.shadow = options.shadow;
    if (options.clock_source == 1) r.options.clock_source = 1;
}

const UiOptions& ui_options() {
    return run_state().options;
}

// Style 1, which ui_start draws framed, takes two lines more than style 2 for the same type: type
// 4 needs 5 against 3. Style 0 has no title lines.
int ui_title_lines(int style, int type) {
    if (style == 1) return type == 0 ? 3 : type == 4 ? 5 : type == 5 ? 6 : 4;
    if (style == 2) return type == 0 ? 1 : type == 4 ? 3 : type == 5 ? 4 : 2;
    return 0;
}

bool ui_running() {
    return run_state().running;
}

const char* ui_application_prefix() {
    return run_state().prefix;
}

// Takes effect at once, closing an open library help file; ui_help_on only sets a flag that
// ui_start reads, so it must be called before the start.
void ui_help_off() {
    UiRun& r = run_state();
    r.library_help = false;
    close_help(&r.library_help_file);
    update_help_counts();
}

void ui_help_on() {
    run_state().library_help = true;
}

// Returns only 0: a failure on the way ends the process through fail_start, apart from help
// problems, which are shown and leave the library running without that help. The order matters,
// since messages are needed to report errors, the overlay supplies the palettes for the screen,
// and the frame is drawn on the open screen.
int ui_start(int title, int subtitle, int application_name, int title_type, const char* help_file) {
    UiRun& r = run_state();
    bool any_open = false;
    for (int slot = 0; slot < MSG_SLOT_COUNT; ++slot) any_open |= msg_slot_in_use(slot);
    // With a message file already open, the application's own settings are kept.
    if (!any_open) msg_configure(MSG_READ_CACHED, 256, 50);
    r.started = true;
    // At most 8 characters, which leaves room for the NUL in the 9 bytes.
    copy_chars_bounded(r.prefix, sizeof r.prefix, msg_text(application_name), 8);
    upper_text(r.prefix);

    char reason[MSG_ERROR_SIZE] = {};
    int opened = msg_open(MSG_LIBRARY_SLOT, "PANELLIB.MSG", reason);
    if (opened < 0) fail_start(msg_start_failure_text(opened));
    // The versions are compared as text. A missing stamp gives "", which sorts below "4.01" and is
    // refused too.
    if (version_in(msg_text(msg_library(LMSG_VERSION_STAMP))) < "4.01")
        fail_start(msg_version_failure_text());

    // Without another choice of the application, the run-time file is looked for last where
    // the message files are loaded from.
    if (!ui_state().overlay.load_directory)
        ui_state().overlay.load_directory = [] {
            return msg_load_dir_is_set() ? msg_load_dir() : "";
        };
    int loaded = ovl_load(r.machine_type);
    if (loaded != 0) {
        // kvmsg library 10: s
        // kvmsg library 109: s
        int message = loaded == OVL_NO_FILE ? msg_library(LMSG_SCREEN_FILE_NOT_FOUND)
                                            : msg_library(LMSG_SCREEN_FILE_NOT_LOADED);
        std::string text = format_string_args(msg_text(message), args_of(r.machine_type));
        fail_start(text.c_str());
    }

    kbd_clear_idle();
    kbd_clear_push_back();
    kbd_enable_all();
    scr_take_over();
    exit_keys_hot();
    scr_open();
    ui_state().portals.shadow_option = r.options.shadow != 0;
    // Palette 1 serves for the whole start; the pal_pop near the end takes it off again.
    pal_push(1);
    scr_cursor_set(0, 0);
    scr_cursor_hide();
    pal_select(1);
    scr_init();
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);

    // An error file that is already open is used as it is. -1 stands for a file that could not be
    // opened, -2 for a failure to create the error screen, and the message below is chosen by it.
    int error_result = err_is_open() || err_open() == 0 ? 0 : -1;
    if (error_result == 0 && err_screen_create() != 0) error_result = -2;
    if (error_result != 0) {
        // The screen is cleared and given back before fail_start writes to the console.
        clear_screen_palette_0();
        scr_give_back();
        scr_close();
        // kvmsg library 15: s
        // kvmsg library 16: s
        int message = error_result == -1 ? msg_library(LMSG_ERROR_FILE_NOT_FOUND)
                                         : msg_library(LMSG_ERROR_FILE_INVALID);
        std::string text = format_string_args(msg_text(message), args_of(k_error_file));
        err_close();
        fail_start(text.c_str());
    }

    UiFrameOptions frame;
    frame.title_lines = ui_title_lines(r.options.title_style, title_type);
    frame.title_framed = r.options.title_style == 1;
    frame.title_message = title;
    frame.subtitle_message = subtitle;
    frame.keyhelp_lines = r.options.keyhelp_lines >= 2 ? r.options.keyhelp_lines : 0;
    frame.legend_lines = r.options.legend_line;
    if (frame_start(frame) != 0) {
        clear_screen_palette_0();
        err_close();
        err_screen_destroy();
        scr_give_back();
        scr_close();
        fail_start(nullptr);
    }

    kbd_set_hotkey(KEY_F1, &help_key);
    int top = 0, bottom = 0;
    ptl_reserves(&top, &bottom);
    int area = rows - top - bottom;
    // With 25 rows and reserves of 3 and 3 the area is 19, so a height of 15 is tried first, then
    // 14.
    int help_height = area - 4;
    int row = 0, column = 0;
    if (ptl_place(0, 0, help_height, columns - 2, &row, &column) < 0) {
        help_height = area - 5;
        if (ptl_place(0, 0, help_height, columns - 2, &row, &column) < 0) help_height = -1;
    }
    // Covers both no place found (-1) and a place too low to use. The start goes on, but no help
    // file is opened.
    if (help_height < 3) {
        err_report(err_library(1), 0, ERR_FAILED, help_height,
                   columns - 2);  // kvmsg library 601: d d
    } else {
        // Where help would show is known now; its portal is made only when help is shown, so
        // that no screen is saved before then.
        r.help_row = row, r.help_column = column, r.help_height = help_height;
        if (help_file && *help_file) open_help(help_file, &r.application_help);
        if (r.library_help) {
            open_help(k_library_help, &r.library_help_file);
            // An entry that cannot be read gives "", which also counts as older than "4.00".
            if (r.library_help_file.handle >= 0 &&
                version_in(help_entry_text(r.library_help_file, k_help_version_entry).c_str()) <
                    "4.00") {
                close_help(&r.library_help_file);
                ui_message(msg_library(LMSG_HELP_FILE_TOO_OLD), ERR_FAILED,
                           "4.00");  // kvmsg library 576: s
            }
        }
        update_help_counts();
    }

    frm_begin();
    pal_pop();
    r.running = true;
    // Read before it is turned off; ui_stop puts this value back.
    r.saved_ctrl_break = dos_get_ctrl_break();
    dos_set_ctrl_break(false);
    ui_set_stop(&ui_stop);
    return 0;
}

void ui_stop() {
    UiRun& r = run_state();
    // Before a completed start, or on a second call, there is nothing to undo.
    if (!r.running) return;
    // Done while the screen and the overlay's palettes are still there, as the fill needs both.
    clear_screen_palette_0();
    close_help(&r.application_help);
    close_help(&r.library_help_file);
    update_help_counts();
    err_close();
    err_screen_destroy();
    // The frame's portals go before the driver closes, so nothing is drawn on a screen given
    // back.
    frame_stop();
    scr_flush();
    scr_close();
    scr_give_back();
    msg_close_all();
    dos_set_ctrl_break(r.saved_ctrl_break);
    // scr_open handed the overlay's palette sets to the driver, so the overlay goes only after the
    // driver has closed.
    ovl_unload();
    r.running = false;
    scr_final();
}

int ui_confirm_exit() {
    // Off while the question stands, so that an exit key pressed there does not start a second
    // one; exit_keys_hot registers them again at the end.
    for (int key : k_exit_keys) kbd_disable(key);
    // Static, so the characters handed to msg_set_variable outlive this call.
    static std::string question;
    question = msg_text(msg_library(LMSG_LEAVE_PROGRAM));
    msg_set_variable(UI_EXIT_QUESTION, question.c_str());
    pal_push(0);
    const LegendItem legend[] = {
        {MSG_LIBRARY_SLOT, LMSG_KEY_UP_DOWN, LMSG_MOVE},
        {MSG_LIBRARY_SLOT, LMSG_KEY_YES_NO, LMSG_GO_TO_YES_OR_NO},
        {MSG_LIBRARY_SLOT, LMSG_KEY_ENTER, LMSG_CHOOSE},
        {MSG_LIBRARY_SLOT, LMSG_KEY_ESC, LMSG_CANCEL},
    };
    legend_push(4, legend);
    help_push(static_cast<int16_t>(msg_library(LMSG_LEAVE_PROGRAM)));
    int answer = ui_yes_no(UI_EXIT_QUESTION, 0, 0, 1);
    // The three stacks pushed above are popped here in reverse order; a missing pop would leave
    // the question's help, legend or palette in force for the application.
    help_pop();
    legend_pop();
    pal_pop();
    exit_keys_hot();
    // A failed menu counts as yes, so the user can still leave when the question cannot be asked.
    return answer == 1 || answer == MENU_FAILED ? 1 : 0;
}

void ui_exit_key(int) {
    if (!ui_confirm_exit()) return;
    void (*callback)(int) = ui_state().boxes.exit_callback;
    // Called with 0 for a chosen exit, where fail_start passes 1. It runs before ui_stop, while
    // the screen and the message files are still open.
    if (callback) callback(0);
    ui_stop();
    platform_exit(0);
}
