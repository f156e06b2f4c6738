/*
 * Gives each test a fresh machine, screen and program state, and reads back what the code under
 * test left on screen and disk. SetUp turns the program's end into an exception and calls
 * use_machine, which resets the state, builds the machine, loads the messages and ends in keys.
 * keys restarts the screen with a script and hooks up the capture key, whose screens collect in
 * one shared list. captured and shown render that list, so they cover only the time since the last
 * keys call.
 */
#include "transfer_fixture.h"

#include <filesystem>
#include <random>

#include "fresh_world.h"
#include "installer/settings/install_settings.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/base/cp437.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "transfer/transfer_state.h"
#include "ui/error_screen.h"
#include "ui/keyboard.h"
#include "ui/list.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

namespace {

// Held outside the fixture because the hotkey takes a plain function, and capture has no test
// object to reach.
std::vector<ScreenGrid>& screens() {
    static std::vector<ScreenGrid> s;
    return s;
}

void capture(int) {
    screens().push_back(screen_grid());
}

std::string grid_text(const ScreenGrid& g) {
    std::string out;
    for (int r = 0; r < g.rows; ++r) {
        std::string line;
        for (int c = 0; c < g.columns; ++c) {
            char utf8[4];
            size_t n = cp437_utf8(g.cells[static_cast<size_t>(r * g.columns + c)].character, utf8);
            line.append(utf8, n);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

namespace {
// The program's end from deep inside (a script that ran out, a failed queue write) becomes an
// exception that the test sees, with the screen at that moment.
void end_as_exception(int code) {
    throw ProgramEnded(code, grid_text(screen_grid()));
}
}  // namespace

void TransferTest::SetUp() {
    // Installed before the machine is built, so that an end during the setup also arrives as
    // ProgramEnded.
    platform_set_exit_handler(&end_as_exception);
    use_machine({"C"});
}

void TransferTest::TearDown() {
    platform_set_exit_handler(nullptr);
    // The machine still exists here: machine_ is destroyed with the fixture, after TearDown.
    world_reset(WORLD_FAULTS | WORLD_TRANSFER | WORLD_SCREEN | WORLD_LIST | WORLD_UI |
                WORLD_MESSAGES | WORLD_SETTINGS | WORLD_CLOCK);
}

void TransferTest::use_machine(const std::vector<std::string>& drives, const std::string& extra,
                               const std::string& script, Backend backend) {
    // Comes first so that a fault still armed from an earlier pass cannot hit the preparation of
    // the new machine.
    fault_reset();
    msg_reset();
    machine_ = std::make_unique<TempMachine>(drives, extra, backend);
    stop_clock();
    put_kit_messages(*machine_);
    // A failure here leaves only use_machine; a caller that doesn't check for it goes on with
    // settings, transfer state and screen not reset.
    ASSERT_NO_FATAL_FAILURE(open_kit_messages());
    msg_close_handles();
    install_settings_reset();
    transfer_reset();
    keys(script);
}

void TransferTest::stop_clock() {
    stop_clock_at_kit_time();
}

void TransferTest::keys(const std::string& script) {
    lst_reset();
    ASSERT_NO_FATAL_FAILURE(start_text_screen(script));
    screens().clear();
    kbd_set_hotkey(33, &capture);
}

std::string TransferTest::captured() const {
    std::string out;
    for (const ScreenGrid& g : screens()) out += grid_text(g) + "----\n";
    return out;
}

std::string TransferTest::shown() const {
    std::string out;
    for (const ScreenGrid& g : screens()) {
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.columns; ++c) {
                uint8_t ch = g.cells[static_cast<size_t>(r * g.columns + c)].character;
                bool text = ch >= 0x20 && ch < 0x7F;
                char add = text ? static_cast<char>(ch) : ' ';
                // Box characters count as blanks, and a blank is dropped at the start or after
                // another one. The run is not broken at a row's end, so a box with "disk is" on
                // one row and "full" on the next reads "disk is full".
                if (add == ' ' && (out.empty() || out.back() == ' ')) continue;
                out += add;
            }
        out += " | ";
    }
    return out;
}

std::string TransferTest::screen() const {
    return grid_text(screen_grid());
}

std::string TransferTest::text(int n) {
    return msg_fetch(1, n);
}

void TransferTest::put(const std::string& dos_path, const std::string& bytes, uint16_t date,
                       uint16_t time) {
    machine_->write(dos_path, bytes);
    if (date == 0 && time == 0) return;
    int handle = -1;
    ASSERT_EQ(dos_open(dos_path.c_str(), DOS_WRITE, &handle), 0) << dos_path;
    (void)dos_set_file_time(handle, date, time);
    (void)dos_close(handle);
}

void TransferTest::put_packed(const std::string& packed_dos_path, const std::string& bytes,
                              const std::string& stored_name, uint16_t date, uint16_t time) {
    namespace fs = std::filesystem;
    std::string dir = machine_->root() + "/pack-work";
    fs::create_directories(dir);
    write_host_file(dir + "/" + stored_name, bytes);
    ProgramRun run =
        run_program({std::string(KV_BIN_DIR) + "/kvkit", "pack", dir + "/" + stored_name}, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Follows the name kvkit gives its output: PK.BIN becomes PK.BI_, and a name with no dot, such
    // as README, becomes README._ instead.
    std::string packed_name = stored_name.substr(0, stored_name.size() - 1) + "_";
    if (stored_name.find('.') == std::string::npos) packed_name = stored_name + "._";
    std::string packed = read_host_file(dir + "/" + packed_name);
    ASSERT_FALSE(packed.empty()) << packed_name;
    fs::remove_all(dir);
    put(packed_dos_path, packed, date, time);
}

std::pair<uint16_t, uint16_t> TransferTest::time_of(const std::string& dos_path) const {
    // Asks for hidden and system files too, which a plain search would pass over and report as
    // missing.
    DosFind find;
    if (dos_find_first(dos_path.c_str(), DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &find) != 0)
        return {0, 0};
    return {find.date, find.time};
}

std::vector<std::string> TransferTest::temporaries() const {
    namespace fs = std::filesystem;
    // As the installer does when its copies are over: notes files kept for more copies go.
    durable_settle();
    std::vector<std::string> found;
    // Walks the host folders from the root, so it also finds files on media that are not in the
    // drive.
    for (const auto& e : fs::recursive_directory_iterator(machine_->root())) {
        std::string name = e.path().filename().string();
        if (name.rfind("TMP", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".$$$")
            found.push_back(e.path().string());
    }
    return found;
}

std::string some_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // About one byte in seven can have any value and the rest are letters from a to e, so the data
    // packs well yet covers the whole byte range. The same seed gives the same bytes in each run.
    for (char& c : s) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 5);
    return s;
}
