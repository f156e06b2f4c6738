#pragma once
// Private to the messages module: what the error file shares with the message slots.

#include "messages/message_file.h"

const MsgHooks& msg_hooks();
