// Hooks of the editors and their run state.

#include "editors/editor_hooks.h"

#include "editors/internal/editor_state.h"
#include "platform/base/ascii.h"

namespace {

EditorsState g_state;

}  // namespace

EditorsState& editors_state() {
    return g_state;
}

void editors_reset() {
    g_state = EditorsState{};
}

void editors_set_text_source(EditorTextSource source) {
    g_state.texts = source;
}

void editors_set_upper_case(EditorUpperCase upper) {
    g_state.upper = upper;
}

const char* editor_default_text(int number) {
    switch (number) {
        // The Windows shell and drivers in SYSTEM.INI's [boot] keep what the user set up.
        case 191:
            return "SYSTEM.INI";
        case 192:
            return "boot";
        case 193:
            return "shell";
        case 194:
            return "display.drv";
        case 195:
            return "mouse.drv";
        case 196:
            return "keyboard.drv";
        // The serial driver's interrupt and port are chosen on the main screen, not by rules.
        case 197:
            return "NET.CFG";
        case 198:
            return "Link Driver SLDRV";
        case 199:
            return "Int";
        case 200:
            return "Port";
        case 201:
            return "Frame";
        case 202:
            return "Protocol";
        // Enhanced-mode devices: one line per device.
        case 218:
            return "device=";
        default:
            return nullptr;
    }
}

const char* editor_text(int number) {
    const char* text = g_state.texts ? g_state.texts(number) : editor_default_text(number);
    return text ? text : "";
}

unsigned char editor_upper(unsigned char c) {
    if (g_state.upper) return g_state.upper(c);
    return ascii_upper(c);
}
