/*
 * Feeds scripted input to a headless screen and checks what the keyboard layer makes of it. Bytes
 * are matched against the key table in ui_state(): kbd_read returns 1 with a key number, 0 with a
 * plain character, or the idle callback's negative value when that aborts the wait. A key is
 * enabled, disabled or hot, and both kbd_read and kbd_pending run hot keys and drop disabled ones
 * on their way. Table, push-back buffer and callbacks are global state, so the fixture resets them
 * around each test.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/exit.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "ui/internal/ui_state.h"

namespace {

struct ExitCode {
    int code;
};
// Turns a program exit into an exception, so that it unwinds to the test, which can look at the
// code, instead of ending the test program.
void throw_exit(int code) {
    throw ExitCode{code};
}

// Takes numbers rather than a string literal because many key sequences begin with 0x00, where a C
// string would end.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int x : bytes) s.push_back(static_cast<char>(x));
    return s;
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_set_exit_handler(&throw_exit);
        ui_state_reset();
        screen_headless_start("");
    }
    void TearDown() override {
        screen_reset();
        ui_state_reset();
        platform_set_exit_handler(nullptr);
    }
    // kbd_read results until the typed bytes are used up: "k8" for key 8, "c41" for 'A'.
    std::vector<std::string> read_all(const std::string& typed) {
        screen_headless_type(typed);
        std::vector<std::string> out;
        while (kbd_pending() > 0) {
            uint8_t v = 0;
            int r = kbd_read(&v);
            char text[8];
            std::snprintf(text, sizeof text, r == 1 ? "k%d" : "c%02X", v);
            out.push_back(text);
        }
        return out;
    }
    // Replaces the whole definition, so nothing of the old bytes or flag remains. An empty list
    // leaves length 0, which undefines the key. The number of bytes is not checked here; the
    // callers give at most six.
    static void set_key(int key, std::initializer_list<int> bytes, uint8_t flag = 0) {
        KeyDefinition& d = ui_state().keyboard.keys[key];
        d = KeyDefinition{};
        d.flag = flag;
        for (int x : bytes) d.bytes[d.length++] = static_cast<uint8_t>(x);
    }
};

using V = std::vector<std::string>;

TEST_F(Keyboard, DefaultTableMatchesSequencesAndPlainBytes) {
    struct {
        std::string typed;
        V results;
    } cases[] = {
        {b({0x00, 0x3B}), {"k8"}},          // F1 in one read
        {b({0x1B}), {"k0"}},                // Esc
        {b({0x00, 0x71}), {"k1"}},          // Alt F10
        {b({0x0D}), {"k7"}},                // Enter
        {b({0x00, 0x85}), {"k34"}},         // F11
        {b({0x00, 0x99}), {"c00", "c99"}},  // no definition: two characters
        {"Ab", {"c41", "c62"}},
        {b({0x00, 0x48, 'x', 0x00, 0x50}), {"k12", "c78", "k13"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.typed), c.results);
}

// While the bytes so far are the start of some definition, reading goes on. When the next byte
// breaks the match, what was collected comes out as single characters in typed order: "abq" gives
// a, b and q although "ab" began key 40.
TEST_F(Keyboard, PartialMatchesReadOnUpToSixBytes) {
    set_key(40, {'a', 'b', 'c'});
    set_key(41, {'x', 'y', 'z', '1', '2', '3'});
    EXPECT_EQ(read_all("abc"), V({"k40"}));
    EXPECT_EQ(read_all("abq"), V({"c61", "c62", "c71"}));
    EXPECT_EQ(read_all("xyz123"), V({"k41"}));
    EXPECT_EQ(read_all("xyz12q"), V({"c78", "c79", "c7A", "c31", "c32", "c71"}));
}

TEST_F(Keyboard, AShorterKeyMatchesBeforeALongerOneSharingItsStart) {
    // Key 0 is the single byte 0x1B and is complete after one byte, so the two-byte key 40 is not
    // reached and the x arrives as a character.
    set_key(40, {0x1B, 'x'});
    EXPECT_EQ(read_all(b({0x1B, 'x'})), V({"k0", "c78"}));
}

TEST_F(Keyboard, DisabledKeyWithFlagZeroIsSwallowed) {
    kbd_disable(8);
    EXPECT_EQ(read_all(b({0x00, 0x3B, 0x0D})), V({"k7"}));
}

TEST_F(Keyboard, DisabledKeyWithAFlagLetsOtherDefinitionsMatch) {
    // Same bytes as the default F1, but with flag 1: disabling the key now takes only this
    // definition out of the matching, where flag 0 would swallow the bytes.
    set_key(8, {0x00, 0x3B}, 1);
    set_key(40, {0x00, 0x3B});
    kbd_disable(8);
    EXPECT_EQ(read_all(b({0x00, 0x3B})), V({"k40"}));
    // With nothing else defined for them the bytes come as characters.
    set_key(40, {});
    EXPECT_EQ(read_all(b({0x00, 0x3B})), V({"c00", "c3B"}));
}

int g_hot_calls = 0;
int g_hot_key = -1;
void hot(int key) {
    ++g_hot_calls;
    g_hot_key = key;
}

TEST_F(Keyboard, HotKeyRunsInsideKbdReadWhichGoesOnWaiting) {
    g_hot_calls = 0;
    kbd_set_hotkey(1, &hot);
    // Alt F10 is the hot key 1 and Enter is key 7. The handler consumes the first, and one
    // kbd_read call returns the second.
    screen_headless_type(b({0x00, 0x71, 0x0D}));
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(g_hot_calls, 1);
    EXPECT_EQ(g_hot_key, 1);
    EXPECT_EQ(kbd_state(1), KBD_HOT);
}

TEST_F(Keyboard, PendingLeavesKeysWaitingButRunsHotAndSwallowsDisabledKeys) {
    g_hot_calls = 0;
    kbd_set_hotkey(1, &hot);
    kbd_disable(8);
    EXPECT_EQ(kbd_pending(), 0);
    screen_headless_type(b({0x00, 0x71, 0x00, 0x3B}));
    // Both sequences are used up by this call: Alt F10 runs its handler and the disabled F1 is
    // dropped, so nothing is left to report.
    EXPECT_EQ(kbd_pending(), 0);
    EXPECT_EQ(g_hot_calls, 1);
    screen_headless_type(b({0x0D}));
    EXPECT_EQ(kbd_pending(), 1);
    // A second call gives the same answer because kbd_pending does not consume an ordinary key;
    // kbd_read still finds it.
    EXPECT_EQ(kbd_pending(), 1);
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 7);
}

TEST_F(Keyboard, ReadKeySkipsCharacters) {
    screen_headless_type("abc" + b({0x09}));
    uint8_t v = 0;
    EXPECT_EQ(kbd_read_key(&v), 1);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(kbd_pending(), 0);
}

TEST_F(Keyboard, WaitAnyEnablesDisabledKeysForItsTime) {
    kbd_disable(8);
    screen_headless_type(b({0x00, 0x3B}));
    EXPECT_EQ(kbd_wait_any(), 0);
    EXPECT_EQ(kbd_pending(), 0);  // the F1 was taken, not swallowed later
    EXPECT_EQ(kbd_state(8), KBD_DISABLED);
}

TEST_F(Keyboard, WaitEscapeIgnoresOtherKeys) {
    // Esc itself is disabled here, yet the wait ends on it and puts the disabled state back. Enter
    // and x are discarded, while the y typed after Esc stays for the next read.
    kbd_disable(0);
    screen_headless_type(b({0x0D, 'x', 0x1B, 'y'}));
    EXPECT_EQ(kbd_wait_escape(), 0);
    EXPECT_EQ(kbd_state(0), KBD_DISABLED);
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 0);
    EXPECT_EQ(v, 'y');
}

TEST_F(Keyboard, PushBackBytesAndKeysUpToEightyBytes) {
    // The push-back buffer is read last in, first out by call, but the bytes of one key keep their
    // order, so F1 is recognised before the earlier b.
    EXPECT_EQ(kbd_push_back(KBD_PUSH_BYTE, 'b'), 0);
    EXPECT_EQ(kbd_push_back(KBD_PUSH_KEY, 8), 0);  // F1's bytes go in front
    EXPECT_EQ(read_all(""), V({"k8", "c62"}));
    for (int i = 0; i < 80; ++i) ASSERT_EQ(kbd_push_back(KBD_PUSH_BYTE, 'x'), 0);
    EXPECT_EQ(kbd_push_back(KBD_PUSH_BYTE, 'y'), -1);
    EXPECT_EQ(ui_state().keyboard.push_back_count, 80);
    kbd_clear_push_back();
    // With 79 of 80 places taken, F1 would need 81. The count of 79 afterwards shows that no half
    // sequence was left behind.
    for (int i = 0; i < 79; ++i) ASSERT_EQ(kbd_push_back(KBD_PUSH_BYTE, 'x'), 0);
    EXPECT_EQ(kbd_push_back(KBD_PUSH_KEY, 8), -1);  // two bytes do not fit, none is pushed
    EXPECT_EQ(ui_state().keyboard.push_back_count, 79);
    EXPECT_EQ(kbd_push_back(KBD_PUSH_KEY, 60), -1);
    EXPECT_EQ(kbd_push_back(7, 0), -1);
}

TEST_F(Keyboard, SaveAndRestoreEnabledKeys) {
    kbd_disable(3);
    kbd_set_hotkey(5, &hot);
    uint8_t list[KBD_LIST_SIZE];
    kbd_save_enabled(list);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[3], 4);
    // The list holds the enabled keys in ascending order. Of 60 keys, 3 is disabled and 5 is hot,
    // which leaves 58 entries at 0 to 57 and the end mark at 58.
    EXPECT_EQ(list[57], 59);
    EXPECT_EQ(list[58], KBD_LIST_END);
    const uint8_t only[] = {7, 9, KBD_LIST_END};
    // Restoring also disables enabled keys that the list does not name, such as key 0.
    kbd_restore_enabled(only);
    EXPECT_EQ(kbd_state(7), KBD_ENABLED);
    EXPECT_EQ(kbd_state(0), KBD_DISABLED);
    EXPECT_EQ(kbd_state(5), KBD_HOT);  // hot keys are not enabled keys
    kbd_restore_enabled(list);
    EXPECT_EQ(kbd_state(0), KBD_ENABLED);
    EXPECT_EQ(kbd_state(3), KBD_DISABLED);
}

void other(int) {}

TEST_F(Keyboard, SaveAndRestoreHotKeys) {
    kbd_set_hotkey(1, &hot);
    kbd_set_hotkey(43, &other);
    KbdHotkey list[KBD_HOTKEY_LIST_SIZE];
    kbd_save_hotkeys(list);
    EXPECT_EQ(list[0].key, 1);
    EXPECT_EQ(list[1].key, 43);
    EXPECT_EQ(list[1].handler, &other);
    EXPECT_EQ(list[2].handler, nullptr);
    // The null handler ends the list, not the key number, because 0 is a valid key. Restoring this
    // empty list disables the keys that were hot.
    const KbdHotkey none[] = {{nullptr, 0}};
    kbd_restore_hotkeys(none);
    EXPECT_EQ(kbd_state(1), KBD_DISABLED);
    kbd_restore_hotkeys(list);
    EXPECT_EQ(kbd_state(43), KBD_HOT);
    EXPECT_EQ(ui_state().keyboard.handlers[1], &hot);
    kbd_enable_all();
    EXPECT_EQ(kbd_state(43), KBD_ENABLED);
}

int g_idle_calls = 0;
int idle_counting() {
    // The result 0 lets the wait go on; a negative one, as in idle_abort, ends it.
    return ++g_idle_calls, 0;
}
int idle_abort() {
    return -7;
}
int idle_pushes() {
    ++g_idle_calls;
    if (g_idle_calls == 2) kbd_push_back(KBD_PUSH_KEY, 7);
    return 0;
}

TEST_F(Keyboard, IdleCallbackRunsBetweenEmptyPolls) {
    g_idle_calls = 0;
    // The script answers four polls with nothing before Esc arrives, hence four callback runs.
    screen_headless_start("idle 4\nEsc\n");
    kbd_set_idle(&idle_counting, false);
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(g_idle_calls, 4);
    g_idle_calls = 0;
    screen_headless_start("Esc\n");
    // With true the callback runs before the first poll too, so it is called once although Esc is
    // already waiting.
    kbd_set_idle(&idle_counting, true);
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(g_idle_calls, 1);  // once before the first poll
}

TEST_F(Keyboard, IdleCallbackAbortsTheWait) {
    screen_headless_start("idle 1\nEnter\n");
    kbd_set_idle(&idle_abort, false);
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), -7);
    EXPECT_EQ(v, KBD_ABORT_BYTE);
    EXPECT_EQ(kbd_pending(), -7);
    // The abort did not use up the scripted Enter, which is read as soon as the callback is gone.
    kbd_clear_idle();
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 7);
}

TEST_F(Keyboard, IdleCallbackPushBackRestartsFromTheBuffer) {
    g_idle_calls = 0;
    screen_headless_start("idle 5\nEsc\n");
    kbd_set_idle(&idle_pushes, false);
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 7);  // the pushed Enter, not the Esc still to come
    EXPECT_EQ(g_idle_calls, 2);
}

TEST_F(Keyboard, ScriptNamesFollowTheLoadedNames) {
    std::snprintf(ui_state().keyboard.names[7].data(), UI_KEY_NAME_SIZE, "Return");
    screen_headless_start("Return\nEnter\n");
    uint8_t v = 0;
    EXPECT_EQ(kbd_read(&v), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(kbd_read(&v), 1);  // the PC's own name still works
    EXPECT_EQ(v, 7);
}

TEST_F(Keyboard, ScriptRunningOutInsideKbdReadEndsTheProgram) {
    uint8_t v = 0;
    try {
        // The script is empty and no idle callback is set, so the wait could not end by itself;
        // the exit handler's exception leaves the call with code 3.
        kbd_read(&v);
        FAIL();
    } catch (const ExitCode& e) {
        EXPECT_EQ(e.code, 3);
    }
}

TEST_F(Keyboard, OutOfRangeKeysAreRefused) {
    EXPECT_EQ(kbd_enable(60), -1);
    EXPECT_EQ(kbd_disable(-1), -1);
    EXPECT_EQ(kbd_set_hotkey(99, &hot), -1);
    EXPECT_EQ(kbd_state(60), -1);
    // Key 34 exists, but names are kept only for keys 0 to 33.
    EXPECT_STREQ(kbd_key_name(34), "");
    EXPECT_STREQ(kbd_key_name(22), "Ctrl Left arrow");
}

}  // namespace
