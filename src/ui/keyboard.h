#pragma once
// The keyboard as logical keys: raw PC bytes matched against the key table, key states (disabled,
// enabled, hot key), the push-back buffer and the idle callback. Everything above reads input
// only through kbd_read and kbd_pending.

#include <cstdint>

constexpr int UI_KEY_COUNT = 60;      // logical keys 0 to 59
constexpr int UI_KEY_BYTES = 6;       // longest raw byte sequence of a key
constexpr int UI_NAMED_KEYS = 34;     // keys 0 to 33 have names
constexpr int UI_KEY_NAME_SIZE = 32;  // a name's buffer; longer names are cut

enum KbdKeyState : uint8_t { KBD_DISABLED = 0, KBD_ENABLED = 1, KBD_HOT = 2 };

// A logical key's definition as the key table holds it: 8 bytes.
struct KeyDefinition {
    uint8_t flag = 0;    // a disabled key with a non-zero flag lets other keys match its bytes
    uint8_t length = 0;  // 0 = undefined, else 1 to 6
    uint8_t bytes[UI_KEY_BYTES] = {};
};

using KbdHotkeyHandler = void (*)(int key);
// Called while the keyboard is waited for; a negative answer ends the wait with it.
using KbdIdleCallback = int (*)();

constexpr uint8_t KBD_LIST_END = 255;  // ends a kbd_save_enabled list
constexpr int KBD_LIST_SIZE = UI_KEY_COUNT + 1;
constexpr uint8_t KBD_ABORT_BYTE = 128;  // the byte kbd_read gives with an idle abort

enum KbdPushMode : int { KBD_PUSH_BYTE = 0, KBD_PUSH_KEY = 1 };

// 1 with a logical key number in *out, 0 with a character byte, or the negative answer of the
// idle callback with the byte 128. Hot keys run their handler here and the wait goes on;
// disabled keys with flag 0 are swallowed.
int kbd_read(uint8_t* out);
// 1 when an enabled key or a character is waiting (it stays waiting), 0 when nothing is,
// negative when the idle callback (called once) aborts. Runs hot keys and swallows disabled keys
// that are already typed. Never waits.
int kbd_pending();
// Like kbd_read, but skips characters until a logical key comes.
int kbd_read_key(uint8_t* out);
// Waits for any key with the disabled keys enabled for the time: 0, or an idle abort. Where no
// key can come (kbd_keys_can_come) it ends at once.
int kbd_wait_any();
// False when no key can ever come (no terminal and no key script: platform/screen.h) and none is
// pushed back: nobody is there to answer a question or end a wait.
bool kbd_keys_can_come();
// Waits for key 0 (Esc), enabled for the time: 0, or an idle abort.
int kbd_wait_escape();

// 0, or -1 for a key number out of range.
int kbd_enable(int key);
int kbd_disable(int key);
int kbd_set_hotkey(int key, KbdHotkeyHandler handler);
void kbd_enable_all();

// The enabled keys' numbers ended by KBD_LIST_END (at most KBD_LIST_SIZE bytes) / disables
// every enabled key, then enables those listed.
void kbd_save_enabled(uint8_t list[KBD_LIST_SIZE]);
void kbd_restore_enabled(const uint8_t* list);

struct KbdHotkey {
    KbdHotkeyHandler handler;  // nullptr ends a list
    uint8_t key;
};
constexpr int KBD_HOTKEY_LIST_SIZE = UI_KEY_COUNT + 1;
// The hot keys with their handlers, ended by a null handler / makes every hot key a disabled
// key, then the listed ones hot keys again.
void kbd_save_hotkeys(KbdHotkey list[KBD_HOTKEY_LIST_SIZE]);
void kbd_restore_hotkeys(const KbdHotkey* list);

// KBD_PUSH_BYTE: `value` goes to the front of the push-back buffer; KBD_PUSH_KEY: the raw bytes
// of logical key `value`. 0, or -1 (nothing pushed) when the buffer would pass 80 bytes or the
// mode or key is not known.
int kbd_push_back(int mode, int value);
// Empties the push-back buffer.
void kbd_clear_push_back();

void kbd_set_idle(KbdIdleCallback callback, bool call_first);
void kbd_clear_idle();

// The idle callback as it is set now, to be put back exactly (both fields) after a wait that
// sets its own.
struct KbdIdle {
    KbdIdleCallback callback = nullptr;
    bool first = false;
};
KbdIdle kbd_idle();
void kbd_restore_idle(const KbdIdle& idle);

// One key's state and hot-key handler, to be put back exactly after a prompt binds the key for
// itself; nothing else of the key changes. A key number out of range gives and takes nothing.
struct KbdKeyBinding {
    uint8_t state = KBD_DISABLED;
    KbdHotkeyHandler handler = nullptr;
};
KbdKeyBinding kbd_key_binding(int key);
void kbd_restore_key_binding(int key, const KbdKeyBinding& binding);

// What ends kbd_wait_key_until besides the deadline: any key (disabled ones enabled for the
// time, as kbd_wait_any), or Enter alone, other keys being read and passed over.
enum class KbdUntil { any_key, enter };
// Waits for a key until `expired(arg)` says the time is up; it is asked at every idle call, the
// first one before the keyboard is read. With `keep_idle` the idle callback set before runs
// first at each call (the frame's clock goes on; its answer does not end the wait), else it is
// not called for the time. The idle callback is put back as it was. 1 when a key ended the
// wait, 0 when the time ran out (or, for any_key, when no key can come).
int kbd_wait_key_until(bool (*expired)(void* arg), void* arg, KbdUntil until, bool keep_idle);

// The key's state (KbdKeyState), its definition, its name ("" for none).
int kbd_state(int key);
const KeyDefinition* kbd_definition(int key);
const char* kbd_key_name(int key);
// The raw bytes of the key with this name (case-blind), for key scripts: their count, or 0.
int kbd_resolve_name(const char* name, uint8_t* bytes, int size);
