#pragma once
// kvunpack: expands packed files, which may be named with wildcards, into a directory.
//
//   KVUNPACK <File Name> [Destination Directory]
//
// Everything goes to standard output; the one question (overwrite?) reads a key. Exit code 0
// when every matching file was handled, 1 after a usage error, a missing target directory or a
// failure that ends the run.

// argv[0] is the program; the machine must be started already.
int unpack_run(int argc, const char* const* argv);
