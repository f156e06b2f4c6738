// Matching keyboard bytes against the logical keys.

#include "ui/keyboard.h"

#include <cstring>

#include "platform/base/ascii.h"
#include "platform/screen/screen.h"
#include "ui/internal/ui_state.h"
#include "ui/logical_keys.h"

namespace {

// Turns raw bytes into logical keys by matching a growing prefix of the push-back buffer against
// the key table. Bytes read from the screen layer are appended to that buffer and pushed-back ones
// go to its front, so both take the same path through match and consume_special. Reading functions
// build on kbd_read, whose wait runs the idle callback; a negative answer from it ends the wait.
// Hot-key handlers run inside these reads and may change key states or push bytes, which is why
// matching starts over after them.
constexpr int RAW_RESTART = 2;  // the idle callback pushed bytes back: match from the buffer

UiKeyboard& kb() {
    return ui_state().keyboard;
}

bool valid_key(int key) {
    return key >= 0 && key < UI_KEY_COUNT;
}

void drop_front(int n) {
    UiKeyboard& k = kb();
    if (n > k.push_back_count) n = k.push_back_count;
    std::memmove(k.push_back.data(), k.push_back.data() + n,
                 static_cast<size_t>(k.push_back_count - n));
    k.push_back_count -= n;
}

void append(uint8_t byte) {
    UiKeyboard& k = kb();
    if (k.push_back_count < UI_PUSH_BACK_SIZE) k.push_back[k.push_back_count++] = byte;
}

// Reads one raw byte into the buffer, waiting for it: 1, RAW_RESTART, or a negative abort.
int read_raw() {
    UiKeyboard& k = kb();
    // Noted before any callback runs. A push goes in front of the bytes already compared, so once
    // the count has moved the prefix matched so far no longer holds.
    unsigned generation = k.push_back_generation;
    if (k.idle && k.idle_first) {
        int r = k.idle();
        if (r < 0) return r;
        if (k.push_back_generation != generation) return RAW_RESTART;
    }
    for (;;) {
        uint8_t byte = 0;
        if (screen_read_byte(&byte, true)) {
            append(byte);
            return 1;
        }
        if (k.idle) {
            int r = k.idle();
            if (r < 0) return r;
            if (k.push_back_generation != generation) return RAW_RESTART;
        }
    }
}

enum class Match { none, partial, key };

// Compares the first i buffered bytes with every key, in order. A key found (state and flag
// considered) goes to *key; disabled keys with a non-zero flag are passed over.
Match match(int i, int* key) {
    const UiKeyboard& k = kb();
    bool partial = false;
    for (int n = 0; n < UI_KEY_COUNT; ++n) {
        const KeyDefinition& d = k.keys[n];
        // Skips keys too short for this prefix, which were decided in an earlier round, and those
        // with no bytes, as i starts at 1.
        if (d.length < i || d.length > UI_KEY_BYTES) continue;
        if (std::memcmp(d.bytes, k.push_back.data(), static_cast<size_t>(i)) != 0) continue;
        if (d.length > i) {
            // Remembered, not returned, since a later entry may match completely. A complete match
            // wins at once, so a key of one byte hides longer keys that begin with it, unless it
            // is disabled with a non-zero flag.
            partial = true;
        } else if (d.length == i) {
            // Passing over the key here leaves its bytes to other definitions; a disabled key with
            // flag 0 is matched and then swallowed in consume_special.
            if (k.states[n] == KBD_DISABLED && d.flag != 0) continue;
            *key = n;
            return Match::key;
        }
    }
    return partial ? Match::partial : Match::none;
}

// What a matched key does: true when it was consumed (hot or swallowed) and matching starts over.
bool consume_special(int key, int length) {
    UiKeyboard& k = kb();
    if (k.states[key] == KBD_HOT) {
        // The key's bytes go before the handler is called, so that a handler which reads or pushes
        // keys does not meet its own key again.
        drop_front(length);
        if (KbdHotkeyHandler h = k.handlers[key]) h(key);
        return true;
    }
    if (k.states[key] == KBD_DISABLED) {
        drop_front(length);
        return true;
    }
    return false;
}

}  // namespace

int kbd_read(uint8_t* out) {
    UiKeyboard& k = kb();
restart:
    // Answers 1 with a key number, 0 with a raw byte, or the callback's negative value. Buffered
    // bytes are used up first, so the idle callback runs just when another byte has to be read.
    for (int i = 1;; ++i) {
        if (k.push_back_count < i) {
            int r = read_raw();
            if (r < 0) {
                *out = KBD_ABORT_BYTE;
                return r;
            }
            if (r == RAW_RESTART) goto restart;
        }
        int key = -1;
        Match m = match(i, &key);
        if (m == Match::key) {
            if (consume_special(key, i)) goto restart;
            drop_front(i);
            *out = static_cast<uint8_t>(key);
            return 1;
        }
        // Another byte is fetched while some longer key is still possible. Otherwise the first
        // byte is handed out alone and the rest stays buffered, so three bytes that begin no key
        // come out in three calls.
        if (m == Match::partial && i < UI_KEY_BYTES) continue;
        *out = k.push_back[0];
        drop_front(1);
        return 0;
    }
}

int kbd_pending() {
    UiKeyboard& k = kb();
    // Run once up front, as the reads below do not wait and so never call it.
    if (k.idle) {
        int r = k.idle();
        if (r < 0) return r;
    }
restart:
    for (int i = 1;; ++i) {
        if (k.push_back_count < i) {
            uint8_t byte = 0;
            // With the input used up, the start of an unfinished key still counts as something to
            // read.
            if (!screen_read_byte(&byte, false)) return k.push_back_count > 0 ? 1 : 0;
            append(byte);
        }
        int key = -1;
        Match m = match(i, &key);
        if (m == Match::key) {
            // Hot keys act here as well, and swallowed ones vanish, so neither is reported as
            // pending. Any other key stays in the buffer for kbd_read.
            if (consume_special(key, i)) goto restart;
            return 1;
        }
        if (m == Match::partial && i < UI_KEY_BYTES) continue;
        return 1;
    }
}

int kbd_read_key(uint8_t* out) {
    for (;;) {
        // Raw bytes that belong to no key are dropped until a key or an abort comes.
        int r = kbd_read(out);
        if (r != 0) return r;
    }
}

bool kbd_keys_can_come() {
    return kb().push_back_count > 0 || screen_keys_can_come();
}

int kbd_wait_any() {
    UiKeyboard& k = kb();
    if (!kbd_keys_can_come()) return 0;
    // Disabled keys are enabled for the length of the wait, so that they end it too. Hot keys stay
    // hot: they run their handler and the wait goes on.
    bool was_disabled[UI_KEY_COUNT];
    for (int n = 0; n < UI_KEY_COUNT; ++n) {
        was_disabled[n] = k.states[n] == KBD_DISABLED;
        if (was_disabled[n]) k.states[n] = KBD_ENABLED;
    }
    uint8_t byte = 0;
    int r = kbd_read(&byte);
    // Keys that a hot key's handler changed meanwhile keep their new state.
    for (int n = 0; n < UI_KEY_COUNT; ++n)
        if (was_disabled[n] && k.states[n] == KBD_ENABLED) k.states[n] = KBD_DISABLED;
    return r < 0 ? r : 0;
}

int kbd_wait_escape() {
    UiKeyboard& k = kb();
    // Key 0 may be hot or disabled, and would then be consumed before this loop saw it. Its state
    // is put back after an abort as well.
    uint8_t saved = k.states[0];
    k.states[0] = KBD_ENABLED;
    int result = 0;
    for (;;) {
        uint8_t key = 0;
        int r = kbd_read_key(&key);
        if (r < 0) {
            result = r;
            break;
        }
        if (key == 0) break;
    }
    k.states[0] = saved;
    return result;
}

int kbd_enable(int key) {
    if (!valid_key(key)) return -1;
    kb().states[key] = KBD_ENABLED;
    return 0;
}

int kbd_disable(int key) {
    if (!valid_key(key)) return -1;
    kb().states[key] = KBD_DISABLED;
    return 0;
}

int kbd_set_hotkey(int key, KbdHotkeyHandler handler) {
    if (!valid_key(key)) return -1;
    kb().states[key] = KBD_HOT;
    kb().handlers[key] = handler;
    return 0;
}

void kbd_enable_all() {
    for (uint8_t& s : kb().states) s = KBD_ENABLED;
}

void kbd_save_enabled(uint8_t list[KBD_LIST_SIZE]) {
    int n = 0;
    for (int key = 0; key < UI_KEY_COUNT; ++key)
        if (kb().states[key] == KBD_ENABLED) list[n++] = static_cast<uint8_t>(key);
    list[n] = KBD_LIST_END;
}

void kbd_restore_enabled(const uint8_t* list) {
    // Enabled keys missing from the list end up disabled, while hot keys it does not name stay
    // hot.
    for (uint8_t& s : kb().states)
        if (s == KBD_ENABLED) s = KBD_DISABLED;
    for (int i = 0; i < KBD_LIST_SIZE && list[i] != KBD_LIST_END; ++i)
        if (valid_key(list[i])) kb().states[list[i]] = KBD_ENABLED;
}

void kbd_save_hotkeys(KbdHotkey list[KBD_HOTKEY_LIST_SIZE]) {
    int n = 0;
    for (int key = 0; key < UI_KEY_COUNT; ++key)
        if (kb().states[key] == KBD_HOT)
            list[n++] = KbdHotkey{kb().handlers[key], static_cast<uint8_t>(key)};
    // A null handler marks the end, since 0 is a valid key number.
    list[n] = KbdHotkey{nullptr, 0};
}

void kbd_restore_hotkeys(const KbdHotkey* list) {
    // Keys made hot since the list was saved become disabled, not enabled.
    for (uint8_t& s : kb().states)
        if (s == KBD_HOT) s = KBD_DISABLED;
    for (int i = 0; i < KBD_HOTKEY_LIST_SIZE && list[i].handler; ++i)
        kbd_set_hotkey(list[i].key, list[i].handler);
}

int kbd_push_back(int mode, int value) {
    UiKeyboard& k = kb();
    uint8_t bytes[UI_KEY_BYTES];
    int n = 0;
    if (mode == KBD_PUSH_BYTE) {
        bytes[0] = static_cast<uint8_t>(value);
        n = 1;
    } else if (mode == KBD_PUSH_KEY && valid_key(value)) {
        const KeyDefinition& d = k.keys[value];
        // A definition longer than UI_KEY_BYTES contributes no bytes, which keeps the copy within
        // the local array.
        n = d.length <= UI_KEY_BYTES ? d.length : 0;
        std::memcpy(bytes, d.bytes, static_cast<size_t>(n));
    } else {
        return -1;
    }
    // All of a key's bytes go in or none do, as part of a sequence would be read as something
    // else.
    if (k.push_back_count + n > UI_PUSH_BACK_SIZE) return -1;
    // New bytes go in front, so the last push is read first: pushing A and then B gives B, A.
    std::memmove(k.push_back.data() + n, k.push_back.data(),
                 static_cast<size_t>(k.push_back_count));
    std::memcpy(k.push_back.data(), bytes, static_cast<size_t>(n));
    k.push_back_count += n;
    ++k.push_back_generation;
    return 0;
}

void kbd_clear_push_back() {
    kb().push_back_count = 0;
}

void kbd_set_idle(KbdIdleCallback callback, bool call_first) {
    kb().idle = callback;
    kb().idle_first = call_first;
}

void kbd_clear_idle() {
    kb().idle = nullptr;
    kb().idle_first = false;
}

KbdIdle kbd_idle() {
    return KbdIdle{kb().idle, kb().idle_first};
}

void kbd_restore_idle(const KbdIdle& idle) {
    kb().idle = idle.callback;
    kb().idle_first = idle.first;
}

KbdKeyBinding kbd_key_binding(int key) {
    if (!valid_key(key)) return KbdKeyBinding{};
    return KbdKeyBinding{kb().states[key], kb().handlers[key]};
}

void kbd_restore_key_binding(int key, const KbdKeyBinding& binding) {
    if (!valid_key(key)) return;
    kb().states[key] = binding.state;
    kb().handlers[key] = binding.handler;
}

namespace {

// The deadline wait in progress: kept beside the keyboard, as the idle callback takes no
// argument. A wait started inside another (from a hot key's handler) saves the outer one.
struct DeadlineWait {
    bool (*expired)(void* arg) = nullptr;
    void* arg = nullptr;
    KbdIdleCallback chained = nullptr;
};

DeadlineWait& deadline_wait() {
    static DeadlineWait wait;
    return wait;
}

int deadline_idle() {
    const DeadlineWait& w = deadline_wait();
    // The earlier callback's answer is ignored, so it cannot end this wait; just the deadline
    // does, through the -1 that aborts the read.
    if (w.chained) w.chained();
    return w.expired(w.arg) ? -1 : 0;
}

}  // namespace

int kbd_wait_key_until(bool (*expired)(void* arg), void* arg, KbdUntil until, bool keep_idle) {
    if (until == KbdUntil::any_key && !kbd_keys_can_come()) return 0;
    KbdIdle saved = kbd_idle();
    DeadlineWait outer = deadline_wait();
    // Set before the callback is installed, because deadline_idle calls expired without testing it
    // for null.
    deadline_wait() = DeadlineWait{expired, arg, keep_idle ? saved.callback : nullptr};
    kbd_set_idle(&deadline_idle, true);
    int r = 0;
    if (until == KbdUntil::any_key) {
        r = kbd_wait_any();
    } else {
        for (;;) {
            uint8_t key = 0;
            r = kbd_read(&key);
            // Other keys and raw bytes are read and dropped; the wait ends with Enter or the
            // deadline.
            if (r < 0 || (r == 1 && key == KEY_ENTER)) break;
        }
    }
    // Both are put back whichever way the wait ended, so an outer wait finds its own deadline and
    // callback again.
    deadline_wait() = outer;
    kbd_restore_idle(saved);
    // 0 means that the time ran out, 1 that the wait ended without an abort.
    return r < 0 ? 0 : 1;
}

int kbd_state(int key) {
    return valid_key(key) ? kb().states[key] : -1;
}

const KeyDefinition* kbd_definition(int key) {
    return valid_key(key) ? &kb().keys[key] : nullptr;
}

const char* kbd_key_name(int key) {
    return key >= 0 && key < UI_NAMED_KEYS ? kb().names[key].data() : "";
}

int kbd_resolve_name(const char* name, uint8_t* bytes, int size) {
    for (int key = 0; key < UI_NAMED_KEYS; ++key) {
        const KeyDefinition& d = kb().keys[key];
        if (kb().names[key][0] == 0 || !ascii_equal(kb().names[key].data(), name)) continue;
        // The first key with this name decides: if its bytes are missing or too many for the
        // caller's buffer, the answer is 0 and no later key is tried.
        if (d.length == 0 || d.length > UI_KEY_BYTES || d.length > size) return 0;
        std::memcpy(bytes, d.bytes, d.length);
        return d.length;
    }
    return 0;
}
