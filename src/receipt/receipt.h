#pragma once
// The installation receipt: before each change to the DOS machine, the state before (bytes,
// attributes, date; or absent) is written and flushed into a host folder, and after it the
// state after (a SHA-256) is added, so that an uninstall (receipt/undo.h) can put the machine
// back even after a run that was stopped half-way. The receipt stands at the DOS services'
// change hook (platform/dos/change_hook.h) while it is kept.
//
// The receipt's RECEIPT.TXT is text, one line a change, the DOS path first, tab-separated:
//   C:\NET\NET.CFG<TAB>create<TAB>before absent
//   C:\NET\NET.CFG<TAB>after<TAB>file sha256 HEX size N attr 0x20 time S.NS (1994-03-05 09:05:00)
//   C:\AUTOEXEC.BAT<TAB>write<TAB>before file B0001.DAT sha256 HEX size N attr 0x20 mode 0644
//       dosattrib no time S.NS (...)
// (a state before on a folder drive keeps the host's permission bits, and whether the file had
// an attribute record, so that an uninstall gives back exactly those).
// A path met again says "before seen"; its first line holds the state the uninstall puts back.

#include <string>
#include <vector>

// What the receipt's head says of the run.
struct ReceiptHead {
    std::string program;       // "kvinstall 1.0"
    std::string machine;       // the machine description's host path
    std::string packing_list;  // its SHA-256, or "" when unknown
};

// Starts a receipt in host folder `folder` (made when absent; refused when it already holds a
// receipt). The machine must be loaded. 0, or 1 with *error saying why.
int change_receipt_start(const char* folder, const ReceiptHead& head, std::string* error);
// Adds a line of the head after the start ("packing list: HEX").
int change_receipt_note(const char* key, const std::string& value);
// Ends the receipt with the outcome ("installed", "failed", ...), what failed (a "failure:" line
// each) and the exit code.
void change_receipt_finish(const std::string& outcome, int exit_code,
                           const std::vector<std::string>& failures = {});
bool change_receipt_active();

// Resets the module (tests): no receipt, no plan.
void receipt_reset();
