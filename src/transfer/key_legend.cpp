/*
 * Builds the legend from flag bits in a fixed order and pushes it onto the interface's legend
 * stack. A counter in the transfer state pairs each successful push with one pop.
 */
#include "transfer/key_legend.h"

#include "messages/message_file.h"
#include "transfer/transfer_state.h"
#include "ui/frame.h"

int show_key_legend(unsigned flags, unsigned flags2) {
    if (flags == 0) flags = LEGEND_DEFAULT;
    LegendItem items[UI_LEGEND_ITEMS];
    int count = 0;
    // There is no bounds check here: with all eight flags set the list reaches ten items, so
    // UI_LEGEND_ITEMS must be at least that.
    auto add = [&](int label, int description) {
        items[count].slot = MSG_APPLICATION_SLOT;
        items[count].label = label;
        items[count].description = description;
        ++count;
    };
    add(msg_installer(93), msg_installer(92));
    add(msg_installer(93), msg_installer(92));
    if (flags & LEGEND_LEAVE)
        add(msg_library(106), flags2 & LEGEND2_CANCEL ? msg_installer(129) : msg_installer(73));
    if (flags & LEGEND_MORE) add(msg_library(166), msg_library(167));
    if (flags & LEGEND_CHOOSE) add(msg_library(485), msg_installer(74));
    if (flags & LEGEND_ACCEPT) add(msg_library(485), msg_library(494));
    if (flags & LEGEND_HELP) add(msg_library(122), msg_library(123));
    if (flags & LEGEND_KEYS) add(msg_library(125), msg_library(124));
    if (flags & LEGEND_MARK) add(msg_library(176), msg_installer(126));
    if (flags & LEGEND_NEXT_MEDIUM) add(msg_installer(235), msg_installer(236));
    if (legend_push(count, items) != 0) return -1;
    // Counted only after a successful push, so that clear_key_legend never pops a legend this code
    // did not show.
    ++transfer_state().legends_shown;
    return 0;
}

void clear_key_legend() {
    TransferState& t = transfer_state();
    if (t.legends_shown <= 0) return;
    --t.legends_shown;
    legend_pop();
}
