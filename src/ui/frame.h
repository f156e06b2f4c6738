#pragma once
// The screen frame the library keeps around the application's portals: the title bar at the top
// (two title texts and the clock), the key-help area and the legend line of key labels at the
// bottom. Placement keeps their lines free (ptl_place's reserves).

constexpr int UI_STACK_SIZE = 20;  // legend-line definitions, key-help entries
constexpr int UI_LEGEND_ITEMS = 20;

struct LegendItem {
    int slot = 0;
    int label = -1;        // message of the key's label
    int description = -1;  // message of what it does
};

struct UiFrameOptions {
    int title_lines = 1;  // 0: no title bar
    bool title_framed = false;
    int title_attribute = 2;
    int title_message = -1;     // the first title text (installer message 67 for INSTALL)
    int subtitle_message = -1;  // the second (installer message 2)
    int keyhelp_lines = 2;
    int keyhelp_palette = 5;
    int legend_lines = 1;
    int legend_palette = 6;
};

constexpr int FRAME_TITLE_CUT = 36;  // each title text is cut to this many columns
constexpr int FRAME_LEGEND_GAP = 3;  // spaces between legend items
constexpr int FRAME_NEXT_GROUP_KEY = 34;
constexpr int FRAME_KEYHELP_TEXT = 256;

// Creates the title bar, key-help area and legend line and installs the clock as the idle
// callback: 0, or the library error that failed (7 title bar, 574 legend line, 575 key-help
// area, as reported).
int frame_start(const UiFrameOptions& options);
// Removes them (in reverse order) and the clock.
void frame_stop();
bool frame_started();

// The clock, called while the keyboard is waited for: redraws the date and time when the minute
// has changed (formatting the date only when the day has). Answers 0.
int frame_clock_tick();

// Key-help and legend texts are messages (slot, number); the numbers -2 to -42 are the
// application's variable messages.
//
// The key-help area: shows message (slot, number); (-1, -1) empties it, (-2, -2) leaves it as
// it is. 0, or -1 when the stack is full or empty.
int keyhelp_push(int slot, int message);
int keyhelp_pop();

// The legend line: a definition of up to 20 items shown as label and description, 3 spaces
// apart; when not all fit, key 34 shows the next group. 0, or -1 when the stack is full or
// empty or the count is wrong.
int legend_push(int count, const LegendItem* items);
int legend_pop();
// Shows the next group of the legend line (key 34's handler).
void legend_next_group(int key);
