#pragma once
// How far the installation has come: a gauge window across the screen below the title bar, with
// a title, a bar and a percentage, and an information window below it with two fixed texts.

constexpr int GAUGE_HEIGHT = 5;
constexpr int GAUGE_TRACK_CHAR = 44;  // the line-drawing character of the bar's background
constexpr int INFO_HEIGHT = 12;

// again 0: opens the gauge with the title of the rule phase; again 1: the existing gauge gets
// the title of the file phase. Either way the gauge starts at 0 percent.
void gauge_open(int again);
// Draws the bar and the percentage (above 100 counts as 100); nothing while no gauge is open.
// The current window stays current.
void gauge_update(int percent);
void gauge_close();

void info_window_open();
void info_window_close();
