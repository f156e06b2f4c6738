#pragma once
// The headless screen: the grid in memory, the keyboard typing a key script (key_script.h), the
// screen dumped as text. Every screen of a program can be driven and checked without a terminal.
//
// From the environment: KVDOS_SCREEN=headless (with options: headless,mono for a monochrome
// display, headless,animation=6 for opening animations of 6 steps; by default there are none),
// KVDOS_KEYS=FILE the key script, KVDOS_DUMP=FILE where dumps are appended (standard error when
// not set). A program that waits for a key when the script has run out ends with a message on
// standard error and exit code 3.

#include <string>

#include "platform/screen/screen.h"

constexpr int SCREEN_SCRIPT_EXIT_CODE = 3;

// The headless device, set up from the environment at its first use.
ScreenDevice* screen_headless_device();

// Tests: makes the headless device the screen with this script (text, not a file), colour or
// monochrome, dumps to `dump_path` ("" for standard error).
void screen_headless_start(const std::string& script, bool colour = true,
                           const std::string& dump_path = "");
// Sets the headless device up from the environment again (as at its first use).
void screen_headless_from_environment();
// Tests: bytes for the keyboard ahead of the script.
void screen_headless_type(const std::string& bytes);

// The screen as text: a header line, then each row's glyphs in UTF-8 with trailing blanks cut;
// with attributes, a second block of rows of two hex digits per cell.
std::string screen_dump_text(bool attributes = false);
