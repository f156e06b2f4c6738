#pragma once
// DOS names and their host spellings: the 8.3 form, case, and the UTF-8 a host folder shows.

#include <cstddef>
#include <string>

// DOS's 8.3 form of a new name: blanks dropped, the base cut to 8 characters and the extension
// (after the first dot) to 3, upper-cased. "" when nothing is left of the base, or the name holds
// a character DOS never stores.
std::string dos_short_form(const std::string& name);

// Host names are the UTF-8 of DOS names in the machine's code page, so that a user reads them
// with ls: the host spelling of a DOS name (ASCII as it is; a byte the page has no character
// for stays that byte), and the DOS spelling of a host name (a name that is no UTF-8 or holds a
// character the page lacks stays its bytes).
std::string host_spelling(const std::string& dos_name);
// The position of the last backslash of a DOS path that is a character of its own (a trail byte
// 5Ch is none), or npos.
size_t dos_last_backslash(const std::string& dos);
std::string dos_spelling(const std::string& host_name);

// The DOS name of a host entry: 8.3 names upper-cased, other names as they are.
std::string host_dos_name(const std::string& host_name);
bool is_short_name(const std::string& name);
std::string dos_upper(std::string s);
