#pragma once
// Key scripts: what the headless screen's keyboard types, one entry a line.
//
//   Enter                 a key as the loaded overlay names it, or as the PC names keys
//   Alt F10               ("Shift Tab", "Ctrl X", "Alt A", "F11", "Space", ...)
//   "C:\NET"              a text typed character by character (from the first quote to the
//                         last; UTF-8 becomes the machine's code page, one or two bytes a
//                         character; a character the page cannot hold beeps instead)
//   raw 00 3B             raw keyboard bytes in hex
//   dump                  the screen appended to KVDOS_DUMP (or standard error) as text
//   dump attributes       the same with the attribute of every cell
//   medium A: 2           inserts the second medium of drive A:
//   idle 5                five waits that find no key (the idle callback runs)
//   # a comment           (blank lines too)

#include <cstdint>
#include <string>
#include <vector>

enum class KeyScriptKind { end, keys, dump, dump_attributes, medium, idle, error };

struct KeyScriptStep {
    KeyScriptKind kind = KeyScriptKind::end;
    std::string bytes;  // keys: the raw bytes
    int refused = 0;    // keys: characters of a text that the code page cannot hold
    int drive = 0;      // medium: A = 0, and the medium (0 = the first)
    int medium = 0;
    int count = 0;        // idle
    int line = 0;         // line number of the entry
    std::string message;  // error: what is wrong
};

struct KeyScript {
    std::string name;  // the file, for messages
    std::vector<std::string> lines;
    size_t next = 0;
};

// Splits a script's text into lines.
void key_script_set_text(KeyScript* script, const std::string& text, const std::string& name);
// Reads a script file (host path): 0, or 1 with a message.
int key_script_load(KeyScript* script, const std::string& path, std::string* error);
// The next entry, its key names resolved now (the overlay may have been loaded since).
KeyScriptStep key_script_next(KeyScript* script);
