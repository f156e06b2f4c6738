#pragma once
// The name stored in a packed file decides where its content is written, so it must name one
// plain file in the target directory and nothing else.

// False for an empty name, "." or "..", a name holding a drive (":"), "\" or "/", a wildcard,
// a control character, or a DOS device name (CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3, CLOCK$,
// with or without an extension, blanks before it dropped as DOS drops them: " NUL.TXT").
bool packed_name_is_safe(const char* name);
