#pragma once
// The console of a console program: bytes out exactly as given, one key in.

#include <cstddef>

// Writes the bytes as they are to standard output ("\n" stays one line feed).
void con_write(const char* bytes, size_t count);
void con_write_text(const char* text);
void con_flush();

// One key without echo: from the terminal in raw mode when standard input is one, else the next
// byte of standard input. -1 at the end of input (callers take it as "no").
int con_read_key();
