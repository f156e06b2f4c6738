#pragma once
// The hand-off file QTKCFG.TMP: in the TMP (or TEMP) directory, one line without a line end
// naming the configuration program to run next (target_dir + "BIN\CONFIGD.EXE", upper case).
//
// TMP is taken first, TEMP when TMP is not set or empty. The file is written only into a
// directory that exists; a value whose path would not fit 256 bytes writes nothing (never a
// shortened path elsewhere).

// 1 written, 0 not.
int write_handoff_file();
