#pragma once
// Bytes that come from a file reach the terminal only as printable text: a control byte (an
// escape among them) could otherwise change what the terminal shows or does.

#include <string>

// Printable ASCII as it is, with a backslash before a backslash or a double quote; every other
// byte as \xHH.
std::string shown_text(const std::string& bytes);

// A message that may quote a file's bytes: only the bytes that are not printable ASCII become
// \xHH.
std::string shown_message(const std::string& text);
