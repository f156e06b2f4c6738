#pragma once
// Private to the platform: the names of host folders that path lookups have listed, kept so
// that a lookup of a name a folder does not hold (every new file's) needs no listing of the
// whole folder. The kernel's change notices (inotify) keep each kept folder current, whoever
// changes it: the programs themselves, or anyone behind their back, since a notice is queued
// before the host call that changed the folder returns. Where notices cannot be had (another
// kind of file system, no notices left), folders are listed as before.

#include <string>

// The entry of host folder `dir` (open at descriptor `dir_fd`, which is what is looked at: the
// path only names it) whose DOS upper-case form is `upper`: the one spelled all in upper case
// where there is one, else the first in byte order; "" when none. False when the folder cannot
// be kept (the caller lists it).
bool folder_names_find(const std::string& dir, int dir_fd, const std::string& upper,
                       std::string* entry);

// Forgets every kept folder (tests; a forked process starts with none of its parent's).
void folder_names_reset();
