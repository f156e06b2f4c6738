// The portal table, placement, drawing into portal buffers and showing them.

#include "ui/portal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "locale/characters.h"
#include "ui/error_screen.h"
#include "ui/internal/ui_state.h"
#include "ui/screen.h"

namespace {

// Keeps boxes in a table of UI_PORTAL_COUNT slots and lets the drawing methods work on the current
// one. A buffered portal is drawn into its own cells, which reach the screen with ptl_refresh,
// while a direct one has no cells and writes to the screen at once. ptl_create neither selects nor
// shows the portal, so callers go on with ptl_select, drawing and ptl_refresh; ptl_remove puts
// back the screen area if it was saved. allocate, release and the failure path of ptl_create must
// keep the shared bytes_in_use in step with the buffers.
UiPortals& table() {
    return ui_state().portals;
}

// Null when nothing is selected, which callers must test before they draw.
Portal* current_portal() {
    UiPortals& t = table();
    return t.current >= 0 && t.current < UI_PORTAL_COUNT ? t.table[t.current].get() : nullptr;
}

// Buffers come from the heap; running out (or a test's limit) is a result, never a crash.
bool allocate(std::vector<uint8_t>& buffer, long bytes) {
    UiPortals& t = table();
    // A negative limit means none. With a limit of 5000 and 3000 in use, 2000 more bytes pass and
    // 2001 do not.
    if (t.byte_limit >= 0 && t.bytes_in_use + bytes > t.byte_limit) return false;
    try {
        buffer.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    t.bytes_in_use += bytes;
    return true;
}

// Corrects only the count; the memory goes with the Portal itself. It has to run before the record
// is destroyed, while the buffer sizes can still be read.
void release(Portal& p) {
    table().bytes_in_use -= static_cast<long>(p.cells.size() + p.saved.size() + p.shadow.size());
}

uint8_t clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Rows and columns a drawing operation may touch: the buffer, or a direct portal's interior.
int usable_rows(const Portal& p) {
    return p.direct ? p.interior_height : p.buffer_rows;
}
int usable_columns(const Portal& p) {
    return p.direct ? p.interior_width : p.buffer_columns;
}

// A cell is two bytes, character then attribute, row after row: with 80 columns, row 2, column 5
// starts at (2 * 80 + 5) * 2 = 330. Nothing is checked here, so callers clip first.
uint8_t* cell(Portal& p, int row, int column) {
    return &p.cells[(static_cast<size_t>(row) * p.buffer_columns + column) * 2];
}

// Clips a rectangle to the portal: false when nothing of it is left.
bool clip(const Portal& p, int* row, int* column, int* height, int* width) {
    int top = std::max(*row, 0), left = std::max(*column, 0);
    // The far edges use the unclipped start, so a rectangle is shortened and not shifted: column
    // -3 with width 10 becomes column 0 with width 7.
    int bottom = std::min(*row + *height, usable_rows(p));
    int right = std::min(*column + *width, usable_columns(p));
    if (bottom <= top || right <= left) return false;
    *row = top, *column = left, *height = bottom - top, *width = right - left;
    return true;
}

// Characters of a text up to `length` or its NUL, whichever comes first.
int text_length(const char* text, int length) {
    if (!text || length <= 0) return 0;
    // The search ends at length, so a text passed with its exact length needs no NUL.
    const void* nul = std::memchr(text, 0, static_cast<size_t>(length));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - text) : length;
}

// Clips to one row and never wraps. In 20 columns, 10 characters at column -2 lose their first 2
// and start at column 0; at column 15 only 5 are written. With raw set, the attribute bytes
// already in the buffer stay.
void put(int row, int column, const char* text, int attribute, int length, bool raw) {
    Portal* p = current_portal();
    length = text_length(text, length);
    if (!p || length == 0 || row < 0 || row >= usable_rows(*p)) return;
    int skip = column < 0 ? -column : 0;
    if (skip >= length) return;
    text += skip, length -= skip, column += skip;
    length = std::min(length, usable_columns(*p) - column);
    if (length <= 0) return;
    if (p->direct) {
        if (raw)
            scr_write_raw(p->interior_row + row, p->interior_column + column, text, length);
        else
            scr_write(p->interior_row + row, p->interior_column + column, text, attribute, length);
        return;
    }
    uint8_t a = scr_attr(attribute);
    uint8_t* c = cell(*p, row, column);
    for (int i = 0; i < length; ++i, c += 2) {
        c[0] = static_cast<uint8_t>(text[i]);
        if (!raw) c[1] = a;
    }
}

// Used only for drawing: the portal's own attributes are not changed, so ptl_activate can bring
// the active look back.
int inactive_attribute(int attribute) {
    switch (attribute) {
        case 1:
        case 3:
        case 4:
            return 0;
        case 5:
            return 2;
        default:
            return attribute;
    }
}

// A framed portal whose buffer is taller than its interior shows on its right side, at the
// interior's first and last rows, that more lies above (an up triangle) or below (a down one).
constexpr char k_more_above = '\x1E', k_more_below = '\x1F';

// Where nothing more lies beyond, the frame's own side character is written, which also removes an
// old mark. With 10 interior and 30 buffer rows, first_row 5 shows both marks; at first_row 20 the
// lower one goes, since 20 + 10 is not less than 30.
void draw_scroll_marks(const Portal& p, int frame_attribute) {
    if (p.frame_kind == PTL_FRAME_NONE || p.direct || p.width < 2 ||
        p.buffer_rows <= p.interior_height || p.interior_height < 2)
        return;
    const uint8_t* f = scr_frame_set(p.frame_kind != PTL_FRAME_DOUBLE);
    char side = static_cast<char>(f[UI_FRAME_VERTICAL]);
    char top = p.first_row > 0 ? k_more_above : side;
    char bottom = p.first_row + p.interior_height < p.buffer_rows ? k_more_below : side;
    int column = p.column + p.width - 1;
    scr_write(p.interior_row, column, &top, frame_attribute, 1);
    scr_write(p.interior_row + p.interior_height - 1, column, &bottom, frame_attribute, 1);
}

void draw_frame_now(const Portal& p, int frame_attribute, int text_attribute) {
    bool framed = p.frame_kind != PTL_FRAME_NONE;
    // The argument is true for every kind but double, so an unframed portal gets a set too, from
    // which its title rule takes the horizontal character.
    const uint8_t* f = scr_frame_set(p.frame_kind != PTL_FRAME_DOUBLE);
    // The width went through clamp8 and is at most 255, so the widest row fits.
    char line[256];
    int w = p.width;
    if (framed && w >= 2 && p.height >= 2) {
        line[0] = static_cast<char>(f[UI_FRAME_TOP_LEFT]);
        std::memset(line + 1, f[UI_FRAME_HORIZONTAL], static_cast<size_t>(w - 2));
        line[w - 1] = static_cast<char>(f[UI_FRAME_TOP_RIGHT]);
        scr_write(p.row, p.column, line, frame_attribute, w);
        char side = static_cast<char>(f[UI_FRAME_VERTICAL]);
        for (int r = 1; r < p.height - 1; ++r) {
            scr_write(p.row + r, p.column, &side, frame_attribute, 1);
            scr_write(p.row + r, p.column + w - 1, &side, frame_attribute, 1);
        }
        // The horizontal run of the top row is still in the line, so only the corners are
        // replaced.
        line[0] = static_cast<char>(f[UI_FRAME_BOTTOM_LEFT]);
        line[w - 1] = static_cast<char>(f[UI_FRAME_BOTTOM_RIGHT]);
        scr_write(p.row + p.height - 1, p.column, line, frame_attribute, w);
    }
    // Must follow the loop that draws the sides, which would overwrite the marks.
    draw_scroll_marks(p, frame_attribute);
    if (!p.titled) return;
    int title_row = p.row + (framed ? 1 : 0);
    scr_fill(title_row, p.interior_column, 1, p.interior_width, ' ', text_attribute);
    int length = static_cast<int>(p.title.size());
    if (length > p.interior_width) {
        // Cut on a character boundary: a double-byte character is kept whole or left out.
        int cut = 0;
        while (cut < length) {
            // With 5 columns and double-byte characters the cut goes to 2, then 4, and stops
            // because 6 is too wide. The test for no progress keeps the loop from running for
            // ever.
            int next = next_char(p.title.c_str(), cut);
            if (next > p.interior_width || next <= cut) break;
            cut = next;
        }
        length = cut;
    }
    // An odd remainder goes to the right: 7 characters in 20 columns start at offset 6 and leave 7
    // blanks after them.
    scr_write(title_row, p.interior_column + (p.interior_width - length) / 2, p.title.c_str(),
              text_attribute, length);
    if (framed && w >= 2) {
        line[0] = static_cast<char>(f[UI_FRAME_LEFT_TEE]);
        std::memset(line + 1, f[UI_FRAME_HORIZONTAL], static_cast<size_t>(w - 2));
        line[w - 1] = static_cast<char>(f[UI_FRAME_RIGHT_TEE]);
    } else {
        std::memset(line, f[UI_FRAME_HORIZONTAL], static_cast<size_t>(w));
    }
    scr_write(title_row + 1, p.column, line, frame_attribute, w);
}

// In the portal's own palette, whatever is current.
void draw_frame(const Portal& p, int frame_attribute, int text_attribute) {
    int palette = pal_current();
    pal_select(p.palette);
    draw_frame_now(p, frame_attribute, text_attribute);
    pal_select(palette);
}

// Turns a buffer position into a screen position by taking off the scroll offset: cursor row 12
// with first_row 5 and interior_row 3 lands on screen row 10. It does not clip; ptl_refresh runs
// follow_cursor first to keep the cursor inside.
void place_cursor(const Portal& p) {
    if (!p.cursor_shown) {
        scr_cursor_hide();
        return;
    }
    scr_cursor_set(p.interior_row + p.cursor_row - p.first_row,
                   p.interior_column + p.cursor_column - p.first_column);
    scr_cursor_show();
}

// The first shown cell moves so that the cursor stays in view.
void follow_cursor(Portal& p) {
    // The view moves no further than needed: with 10 rows shown from row 0, cursor row 12 makes
    // first_row 12 - 10 + 1 = 3. An empty interior can show no cursor and leaves the offset alone.
    if (p.interior_height > 0) {
        if (p.cursor_row < p.first_row) p.first_row = p.cursor_row;
        if (p.cursor_row >= p.first_row + p.interior_height)
            p.first_row = clamp8(p.cursor_row - p.interior_height + 1);
    }
    if (p.interior_width > 0) {
        if (p.cursor_column < p.first_column) p.first_column = p.cursor_column;
        if (p.cursor_column >= p.first_column + p.interior_width)
            p.first_column = clamp8(p.cursor_column - p.interior_width + 1);
    }
}

}  // namespace

// Takes the first free slot and returns its index or a PTL_ error code. The record enters the
// table only at the end, so a failure on the way destroys it with its buffers and leaves the slot
// free.
int ptl_create(int row, int column, int height, int width, int buffer_rows, int buffer_columns,
               bool saves_screen, const char* title, int text_attribute, int frame_kind,
               int frame_attribute, bool cursor_shown, bool direct) {
    UiPortals& t = table();
    int index = 0;
    while (index < UI_PORTAL_COUNT && t.table[index]) ++index;
    if (index == UI_PORTAL_COUNT) return PTL_NO_ENTRY;
    std::unique_ptr<Portal> p(new (std::nothrow) Portal);
    if (!p) return PTL_NO_MEMORY;
    // Geometry is kept in bytes: a negative value becomes 0 and anything above 255 becomes 255.
    p->row = clamp8(row), p->column = clamp8(column);
    p->height = clamp8(height), p->width = clamp8(width);
    p->buffer_rows = clamp8(buffer_rows), p->buffer_columns = clamp8(buffer_columns);
    p->direct = direct ? 1 : 0;
    p->saves_screen = saves_screen ? 1 : 0;
    p->frame_kind = clamp8(frame_kind > PTL_FRAME_DOUBLE ? PTL_FRAME_SINGLE : frame_kind);
    p->frame_attribute = clamp8(frame_attribute);
    p->text_attribute = clamp8(text_attribute);
    p->cursor_shown = cursor_shown ? 1 : 0;
    // An empty title still takes up the title rows; only null leaves them out.
    if (title) {
        p->titled = true;
        p->title.assign(title, strnlen(title, 255));
    }
    if (!direct && !allocate(p->cells, 2L * p->buffer_rows * p->buffer_columns)) {
        return PTL_NO_MEMORY;
    }
    if (saves_screen && !allocate(p->saved, scr_save_size(p->height, p->width))) {
        // Destroying the record frees the cells but does not correct the count. Without this line
        // each such failure would use up part of the limit.
        t.bytes_in_use -= static_cast<long>(p->cells.size());
        return PTL_NO_MEMORY;
    }
    // The shadow is optional: when its buffer cannot be had, the portal is made without one.
    if (t.shadow_option && allocate(p->shadow, scr_save_size(p->height, p->width)))
        p->shadow[0] = 0;
    // The palette current at creation stays with the portal; ptl_select and draw_frame select it
    // again later.
    p->palette = clamp8(pal_current());
    int framed = p->frame_kind != PTL_FRAME_NONE ? 1 : 0;
    int titled = p->titled ? 2 : 0;
    // The title and the rule below it take two rows, the frame one on each side. A framed, titled
    // portal at row 5 with height 10 has its interior at row 8 with height 6. If nothing is left,
    // clamp8 makes the height 0.
    p->interior_row = clamp8(p->row + titled + framed);
    p->interior_column = clamp8(p->column + framed);
    p->interior_height = clamp8(p->height - titled - 2 * framed);
    p->interior_width = clamp8(p->width - 2 * framed);
    p->frame_pending = 1;
    // Comes after the last allocation that can fail and before anything of the portal is drawn,
    // since ptl_remove copies this picture back unchanged.
    if (saves_screen) scr_save(p->row, p->column, p->height, p->width, p->saved.data());
    if (!direct) {
        uint8_t a = scr_attr(UI_ATTR_NORMAL);
        for (size_t i = 0; i < p->cells.size(); i += 2) p->cells[i] = ' ', p->cells[i + 1] = a;
    }
    t.table[index] = std::move(p);
    return index;
}

// Only computes a position. A hint with the absolute bit gives the position in its low seven bits,
// 0 centres the box, and another value is the row or column to centre on. When the box does not
// fit between the reserves the result is -1 and the outputs are not written.
int ptl_place(int row_hint, int column_hint, int height, int width, int* row, int* column) {
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    int top = table().top_reserve, bottom = table().bottom_reserve;
    int area = rows - top - bottom;
    if (width > columns || height > area) return -1;
    if (row_hint & PTL_HINT_ABSOLUTE) {
        *row = row_hint & 0x7F;
    } else if (height < area - 1) {
        // m is twice the centre, so that a centre between two rows is not lost. With 25 rows, no
        // reserves and hint 0 it is 24, and a box of height 5 gets row (24 - 5 + 1) / 2 = 10, with
        // ten rows free above and below.
        int m = row_hint == 0 ? rows + top - bottom - 1 : 2 * row_hint;
        int r = (m - height + 1) / 2;
        // Leaves a free row above the box; as height is below area - 1, the box still ends before
        // the bottom reserve.
        if (r < top + 1) r = top + 1;
        if (r + height > rows - bottom) r = rows - height - bottom;
        *row = r;
    } else {
        *row = top;
    }
    if (column_hint & PTL_HINT_ABSOLUTE) {
        *column = column_hint & 0x7F;
    } else if (width < columns - 1) {
        int m = column_hint == 0 ? columns - 1 : 2 * column_hint;
        int c = (m - width + 1) / 2;
        if (c <= 0) c = 1;
        // Columns keep a free one on the right as well. Width 76 of 80 with hint 60 first gives
        // 22, which runs over, and is moved back to 80 - 76 - 1 = 3, so the box covers columns 3
        // to 78.
        if (c + width > columns - 1) c = columns - width - 1;
        *column = c;
    } else {
        *column = 0;
    }
    return 0;
}

// An unknown index leaves no portal current and does not touch the palette or the cursor. While
// the frame is pending the cursor stays hidden, and ptl_refresh shows it once the frame is drawn.
void ptl_select(int portal) {
    UiPortals& t = table();
    Portal* p = portal >= 0 && portal < UI_PORTAL_COUNT ? t.table[portal].get() : nullptr;
    t.current = p ? portal : -1;
    if (!p) return;
    pal_select(p->palette);
    if (p->cursor_shown && !p->frame_pending)
        place_cursor(*p);
    else
        scr_cursor_hide();
}

int ptl_current(Portal** record) {
    Portal* p = current_portal();
    if (record) *record = p;
    return p ? table().current : -1;
}

// The table keeps ownership: the pointer is dead after ptl_remove or ptl_reset.
Portal* ptl_record(int portal) {
    return portal >= 0 && portal < UI_PORTAL_COUNT ? table().table[portal].get() : nullptr;
}

bool ptl_exists(int portal) {
    return ptl_record(portal) != nullptr;
}

void ptl_refresh() {
    Portal* p = current_portal();
    if (!p) return;
    if (p->frame_pending) {
        draw_frame(*p, p->frame_attribute, p->text_attribute);
        p->frame_pending = 0;
    }
    if (!p->direct) {
        int first = p->first_row;
        follow_cursor(*p);
        // The marks depend on first_row, so they are redrawn only when following the cursor has
        // moved it.
        if (p->first_row != first) draw_scroll_marks(*p, p->frame_attribute);
        // A buffer smaller than the interior limits the view, so no cells beyond its end are asked
        // for: 6 buffer rows in a 10-row interior show 6.
        int height = std::min<int>(p->interior_height, p->buffer_rows - p->first_row);
        int width = std::min<int>(p->interior_width, p->buffer_columns - p->first_column);
        if (height > 0 && width > 0)
            scr_show_view(p->interior_row, p->interior_column, height, width, p->first_row,
                          p->first_column, p->buffer_columns, p->cells.data());
    }
    place_cursor(*p);
    scr_flush();
}

void ptl_grow(uint8_t fill, int attribute) {
    Portal* p = current_portal();
    int steps = scr_animation_steps();
    if (!p || steps <= 0 || p->height == 0 || p->width == 0) return;
    // Edges in 8.8 fixed point, from a 3 x 3 rectangle at the centre to the outline.
    int end[4] = {p->row, p->column, p->row + p->height - 1, p->column + p->width - 1};
    int centre_row = p->row + p->height / 2, centre_column = p->column + p->width / 2;
    // Held within the outline, so that a portal of one or two rows does not start larger than it
    // ends.
    int start[4] = {std::max(centre_row - 1, end[0]), std::max(centre_column - 1, end[1]),
                    std::min(centre_row + 1, end[2]), std::min(centre_column + 1, end[3])};
    int edge[4], step[4];
    for (int i = 0; i < 4; ++i) {
        edge[i] = start[i] << 8;
        // From row 12 to row 20 in 4 steps this is (5120 - 3072) / 4 = 512, two rows a step.
        step[i] = ((end[i] << 8) - edge[i]) / steps;
    }
    for (int n = 1; n < steps; ++n) {
        for (int i = 0; i < 4; ++i) edge[i] += step[i];
        int top = edge[0] >> 8, left = edge[1] >> 8;
        scr_fill(top, left, (edge[2] >> 8) - top + 1, (edge[3] >> 8) - left + 1, fill, attribute);
        scr_flush();
    }
    // The last step uses the outline itself, so fractions lost in the division cannot leave an
    // edge short.
    scr_fill(end[0], end[1], p->height, p->width, fill, attribute);
    scr_flush();
}

// Overlapping portals have to be removed in reverse order of creation, or an older picture is
// copied over a newer box. Removing the current portal leaves none current, so the caller must
// select the next one.
int ptl_remove(int portal) {
    UiPortals& t = table();
    Portal* p = ptl_record(portal);
    if (!p) return -1;
    if (p->saves_screen && !p->saved.empty())
        scr_restore(p->row, p->column, p->height, p->width, p->saved.data());
    release(*p);
    t.table[portal].reset();
    if (t.current == portal) t.current = -1;
    return 0;
}

void ptl_clear() {
    Portal* p = current_portal();
    if (!p) return;
    ptl_fill(0, 0, usable_rows(*p), usable_columns(*p), ' ', UI_ATTR_NORMAL);
}

void ptl_put(int row, int column, const char* text, int attribute, int length) {
    put(row, column, text, attribute, length, false);
}

void ptl_put_raw(int row, int column, const char* text, int length) {
    put(row, column, text, 0, length, true);
}

void ptl_fill(int row, int column, int height, int width, uint8_t character, int attribute) {
    Portal* p = current_portal();
    if (!p || !clip(*p, &row, &column, &height, &width)) return;
    if (p->direct) {
        scr_fill(p->interior_row + row, p->interior_column + column, height, width, character,
                 attribute);
        return;
    }
    uint8_t a = scr_attr(attribute);
    for (int r = row; r < row + height; ++r) {
        uint8_t* c = cell(*p, r, column);
        for (int i = 0; i < width; ++i, c += 2) c[0] = character, c[1] = a;
    }
}

void ptl_attr(int row, int column, int height, int width, int attribute) {
    Portal* p = current_portal();
    if (!p) return;
    // Row -1 stands for the cursor's row and has to be replaced before clip, which would take it
    // for a row above the portal.
    if (row == -1) row = p->cursor_row;
    if (!clip(*p, &row, &column, &height, &width)) return;
    if (p->direct) {
        scr_set_attr(p->interior_row + row, p->interior_column + column, height, width, attribute);
        return;
    }
    uint8_t a = scr_attr(attribute);
    for (int r = row; r < row + height; ++r) {
        uint8_t* c = cell(*p, r, column);
        for (int i = 0; i < width; ++i, c += 2) c[1] = a;
    }
}

void ptl_scroll(int row, int column, int height, int width, int attribute, int lines,
                int direction) {
    Portal* p = current_portal();
    if (!p || !clip(*p, &row, &column, &height, &width)) return;
    bool up = direction == PTL_SCROLL_UP;
    if (p->direct) {
        scr_scroll(p->interior_row + row, p->interior_column + column, height, width, attribute,
                   lines, up ? 6 : 7);
        return;
    }
    // A count of zero or less, or one that reaches the height, blanks the whole rectangle: the
    // copy loop then does not run and the fill covers every row.
    if (lines <= 0 || lines >= height) lines = height;
    size_t bytes = static_cast<size_t>(width) * 2;
    if (up) {
        // Rows are copied from the top, so each is read before it is overwritten. With 5 rows and
        // 2 lines, rows 2, 3 and 4 go to 0, 1 and 2, and rows 3 and 4 are blanked.
        for (int r = row; r + lines < row + height; ++r)
            std::memmove(cell(*p, r, column), cell(*p, r + lines, column), bytes);
        ptl_fill(row + height - lines, column, lines, width, ' ', attribute);
    } else {
        // Moving down needs the opposite order: rows 2, 1 and 0 go to 4, 3 and 2, and rows 0 and 1
        // are blanked.
        for (int r = row + height - 1; r - lines >= row; --r)
            std::memmove(cell(*p, r, column), cell(*p, r - lines, column), bytes);
        ptl_fill(row, column, lines, width, ' ', attribute);
    }
}

// Returns how many characters of the line to show and sets next to where the following line
// starts. forced is set only when no space or newline was found to break at and is otherwise left
// alone, so the caller must clear it.
int ptl_break_line(const char* text, int length, int start, int width, int* next, bool* forced) {
    if (width < 1) width = 1;
    int end;
    if (length - start < width) {
        end = length;
    } else {
        // The search starts at the last column, so a line broken at a space holds at most width -
        // 1 characters. For "one two three" and width 8 it starts on the space at index 7: 7
        // characters are shown and next is 8.
        int p = start + width - 1;
        while (p > start && text[p] != ' ' && text[p] != '\n') --p;
        if (p > start) {
            end = p;
        } else {
            // Hard at the width, moved back so that a double-byte character stays whole.
            end = start;
            while (end < start + width) {
                int size = char_size(static_cast<unsigned char>(text[end]));
                if (end + size > start + width) break;
                end += size;
            }
            // A character wider than the line is taken whole, because a line that took nothing
            // would keep ptl_text at the same position for ever.
            if (end == start)
                end = std::min(length, start + char_size(static_cast<unsigned char>(text[start])));
            *forced = true;
        }
    }
    // The backward search finds the last break in the line, so an earlier newline is looked for
    // here and wins.
    const void* feed = std::memchr(text + start, '\n', static_cast<size_t>(end - start));
    if (feed) end = static_cast<int>(static_cast<const char*>(feed) - text);
    // Up to two spaces and then one newline belong to the break and are skipped. A third space
    // starts the next line, and a second newline gives an empty line.
    int n = end;
    while (n < length && n <= end + 1 && text[n] == ' ') ++n;
    if (n < length && text[n] == '\n') ++n;
    *next = n;
    return end - start;
}

// Returns the row after the last line, which is first_row for a null or empty text. When the rows
// run out, the lines that fitted stay drawn.
int ptl_text(int first_row, int column, const char* text, int attribute) {
    Portal* p = current_portal();
    if (!p) {
        err_report(err_library(26), 0, 2);
        return PTL_TEXT_NO_PORTAL;
    }
    int rows = usable_rows(*p);
    int width = usable_columns(*p) - column;
    int length = text ? static_cast<int>(std::strlen(text)) : 0;
    int row = first_row, position = 0;
    while (position < length) {
        if (row >= rows) return PTL_TEXT_OUT_OF_ROWS;
        int next = 0;
        bool forced = false;
        int n = ptl_break_line(text, length, position, width, &next, &forced);
        ptl_put(row++, column, text + position, attribute, n);
        position = next;
    }
    return row;
}

// Only notes the position, in buffer coordinates; a later ptl_refresh scrolls the view to it and
// moves the screen cursor.
void ptl_cursor(int row, int column) {
    Portal* p = current_portal();
    if (!p) return;
    p->cursor_row = clamp8(row), p->cursor_column = clamp8(column);
}

void ptl_cursor_on() {
    Portal* p = current_portal();
    if (!p) return;
    p->cursor_shown = 1;
    // A buffered portal shows the change at its next ptl_refresh; a direct one shows it at once.
    if (p->direct) place_cursor(*p);
}

void ptl_cursor_off() {
    Portal* p = current_portal();
    if (!p) return;
    p->cursor_shown = 0;
    if (p->direct) scr_cursor_hide();
}

// The portal stays current, and its index is returned so that the caller can hand it to
// ptl_activate later. A pending frame is left alone, since ptl_refresh will draw it.
int ptl_deactivate() {
    Portal* p = current_portal();
    if (!p) return -1;
    if (!p->never_inactive && !p->frame_pending) {
        draw_frame(*p, inactive_attribute(p->frame_attribute),
                   inactive_attribute(p->text_attribute));
        scr_flush();
    }
    return table().current;
}

void ptl_activate(int portal) {
    ptl_select(portal);
    Portal* p = current_portal();
    if (!p || p->frame_pending) return;
    draw_frame(*p, p->frame_attribute, p->text_attribute);
    scr_flush();
}

void ptl_frame_pending(int portal) {
    if (Portal* p = ptl_record(portal)) p->frame_pending = 1;
}

// Unlike ptl_remove this does not put back the screen under the portals. With every buffer gone
// the byte count can simply be set to 0.
void ptl_reset() {
    UiPortals& t = table();
    for (auto& p : t.table) p.reset();
    t.current = -1;
    t.bytes_in_use = 0;
    // The boxes and the frame named portals of the old table: none of them is left.
    UiBoxes& b = ui_state().boxes;
    b.error_portal = -1;
    b.wait_box = -1;
    b.alert_previous.fill(-1);
    ui_state().frame.title_portal = -1;
    ui_state().frame.keyhelp_portal = -1;
    ui_state().frame.legend_portal = -1;
    ui_state().frame.started = false;
}

// Only later ptl_place calls see the new reserves; existing portals do not move.
void ptl_set_reserves(int top, int bottom) {
    table().top_reserve = std::max(top, 0);
    table().bottom_reserve = std::max(bottom, 0);
}

void ptl_reserves(int* top, int* bottom) {
    *top = table().top_reserve;
    *bottom = table().bottom_reserve;
}
