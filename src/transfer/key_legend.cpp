#include "transfer/key_legend.h"

#include "messages/installer_messages.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "transfer/transfer_state.h"
#include "ui/frame.h"

int show_key_legend(unsigned flags, unsigned flags2) {
    if (flags == 0) flags = LEGEND_DEFAULT;
    LegendItem items[UI_LEGEND_ITEMS];
    int count = 0;
    auto add = [&](int label, int description) {
        items[count].slot = MSG_APPLICATION_SLOT;
        items[count].label = label;
        items[count].description = description;
        ++count;
    };
    add(msg_installer(IMSG_KEY_TAB), msg_installer(IMSG_NEXT_FIELD));
    add(msg_installer(IMSG_KEY_TAB), msg_installer(IMSG_NEXT_FIELD));
    if (flags & LEGEND_LEAVE)
        add(msg_library(LMSG_KEY_ESC),
            flags2 & LEGEND2_CANCEL ? msg_installer(IMSG_CANCEL) : msg_installer(IMSG_LEAVE));
    if (flags & LEGEND_MORE) add(msg_library(LMSG_KEY_PGDN), msg_library(LMSG_MORE));
    if (flags & LEGEND_CHOOSE) add(msg_library(LMSG_KEY_ENTER), msg_installer(IMSG_CHOOSE));
    if (flags & LEGEND_ACCEPT) add(msg_library(LMSG_KEY_ENTER), msg_library(LMSG_ACCEPT));
    if (flags & LEGEND_HELP) add(msg_library(LMSG_KEY_HELP), msg_library(LMSG_HELP));
    if (flags & LEGEND_KEYS) add(msg_library(LMSG_KEY_KEYS), msg_library(LMSG_KEYS));
    if (flags & LEGEND_MARK) add(msg_library(LMSG_KEY_SPACE), msg_installer(IMSG_MARK));
    if (flags & LEGEND_NEXT_MEDIUM)
        add(msg_installer(IMSG_KEY_NEXT_DISK), msg_installer(IMSG_NEXT_DISK));
    if (legend_push(count, items) != 0) return -1;
    ++transfer_state().legends_shown;
    return 0;
}

void clear_key_legend() {
    TransferState& t = transfer_state();
    if (t.legends_shown <= 0) return;
    --t.legends_shown;
    legend_pop();
}
