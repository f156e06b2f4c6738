#pragma once
// Reading a receipt back (receipt/receipt.h): what the run came to, and putting back what it
// changed.

#include <string>
#include <vector>

// What an uninstall does with one recorded path.
struct UndoStep {
    std::string dos;
    std::string action;  // "delete", "restore", "remove folder", "make folder", "nothing"
    bool kept = false;   // changed since the installation, or not put back: left as it is
    std::string why;     // for a kept path, or an error
};

// Puts back what the receipt in `folder` recorded, on the loaded machine, in reverse order.
// Paths changed since the installation are kept unless `force`. With `dry_run` nothing is done
// and the steps say what would be. 0 all put back (or nothing to do), 1 something kept or
// failed, 2 no usable receipt (*error says why).
int change_undo(const char* folder, bool force, bool dry_run, std::vector<UndoStep>* steps,
                std::string* error);
// The machine description the receipt in `folder` names, or "".
std::string change_receipt_machine(const char* folder);
// What the receipt says the run came to: its outcome line, then its failures, one a line; a
// receipt without an end says "interrupted"; "" when there is no receipt.
std::string change_receipt_outcome(const char* folder);
