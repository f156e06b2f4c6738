#pragma once
// The text-mode library back to its start, as a program begins: default key table, names,
// line-drawing table and palettes, every key enabled, no hot keys, nothing pushed back, no idle
// callback, no overlay loaded.

void ui_state_reset();
