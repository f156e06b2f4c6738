#pragma once
// Private to the editors: the little that they keep for the rest of a run.

#include "editors/editor_hooks.h"

struct EditorsState {
    EditorTextSource texts = nullptr;
    EditorUpperCase upper = nullptr;
    int icon_spacing = 0;        // 0 until read from WIN.INI on the first group write
    bool netcfg_ctrl_z = false;  // a NET.CFG with Ctrl-Z was read: later rewrites end with one
};

EditorsState& editors_state();
