#pragma once
// The palette stack: boxes push the palette they are drawn in and pop it when they go.

constexpr int PAL_STACK_SIZE = 20;

// Saves the current palette number and selects `palette`: 0, or -1 with the internal error box
// when 20 are saved already.
int pal_push(int palette);
// Selects the palette saved last: 0, or -1 with the internal error box when none is saved.
int pal_pop();
int pal_depth();
