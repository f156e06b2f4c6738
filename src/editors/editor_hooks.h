#pragma once
// What the editors take from the rest of the installer: the texts of the protected entries and
// of the multi-valued key (installer messages 191 to 202 and 218), and the country-aware
// upper-case map. Both are hooks with built-in defaults, so that the editors stand on their own;
// the installer connects them to its message file and country table.

// The text of installer message `number`, or nullptr when there is none.
using EditorTextSource = const char* (*)(int number);
// One character upper-cased with the country's table.
using EditorUpperCase = unsigned char (*)(unsigned char c);

// Installer messages the editors read.
enum EditorMessage : int {
    MSG_INI_PROTECTED_FILE = 191,
    MSG_INI_PROTECTED_SECTION = 192,
    MSG_INI_PROTECTED_KEY_FIRST = 193,  // 193 to 196
    MSG_INI_PROTECTED_KEY_LAST = 196,
    MSG_KEYWORD_PROTECTED_FILE = 197,
    MSG_KEYWORD_PROTECTED_SECTION = 198,
    MSG_KEYWORD_PROTECTED_FIRST = 199,  // 199 to 202
    MSG_KEYWORD_PROTECTED_LAST = 202,
    MSG_MULTI_VALUED_KEY = 218,
};

// nullptr puts the built-in texts back.
void editors_set_text_source(EditorTextSource source);
// nullptr puts the ASCII map back (a-z to A-Z, everything else kept).
void editors_set_upper_case(EditorUpperCase upper);

// The text of an editor message through the hook ("" when there is none).
const char* editor_text(int number);
// The built-in texts, used until the installer connects its message file.
const char* editor_default_text(int number);
unsigned char editor_upper(unsigned char c);

// Puts the editors' run state back to its start: hooks, the icon spacing read from WIN.INI and
// the Ctrl-Z memory of the NET.CFG reader.
void editors_reset();
