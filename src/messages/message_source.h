#pragma once
// The readable sources of message files and of the error file, and their compiled bytes: the
// compiler and dumper behind `kvkit msg`, kept here beside the readers they must match.
//
// Message source, one item a line ("#" starts a comment outside strings):
//   header "text"              the free header text before the 1Ah (optional, first)
//   block 01 23 FA 02 01 00    the six bytes after the 1Ah (optional; these are the default)
//   code_page 850              the texts after it are UTF-8, written in that code page's bytes
//                              (optional, before the first entry; in error sources too)
//   N "text" "more"            message N (0-32767); strings are joined
//       "continued"            a line of strings alone continues the message above
// Strings take the escapes \n \r \t \a \b \f \v \\ \" \' \? \xHH (exactly two hex digits) and
// \NNN (one to three octal digits); no text may hold a NUL. Numbers without a text are empty.
//
// Error-file source:
//   header "text"   version MAJOR MINOR   (optional, first; version 1 0 by default)
//   error N "title"            library error N (code 8000h + N), title of at most 40 bytes
//       CONTEXT MESSAGE        one pair of the explanation list
// A MESSAGE is a number (installer message), L<m> (library message m), -1 (closing pair: library
// message 2 for any context) or -2 (closing pair: the CONTEXT field is the message, so it may be
// written L<m> too). Every list
// ends with a closing pair. Numbers are decimal or 0x hexadecimal.

#include <string>

// 0, or 1 with "line N: reason" in *error.
int msg_compile_source(const std::string& source, std::string* bytes, std::string* error);
// 0, or 1 with the reason in *error (not a message file of this layout).
int msg_dump_source(const std::string& bytes, std::string* source, std::string* error);
int err_compile_source(const std::string& source, std::string* bytes, std::string* error);
int err_dump_source(const std::string& bytes, std::string* source, std::string* error);

// The conversions of a message text in the order the arguments are given (positions applied):
// one letter per argument ("s", "d", "ld", "u", "x", "f", "c", "p", "n"; "*" for a width or
// precision). Empty when the text converts nothing; error set for a malformed positional text.
std::string msg_conversions(const char* text, int* error);
