#pragma once
// DOS's critical-error (interrupt 24h) path.
//
// A file or directory call that finds no disk in a removable drive (an `[empty]` medium), or
// that would write to a write-protected medium, asks the installed handler what to do, as DOS
// asks the program's interrupt 24h handler:
//   error_word   low byte: 0 write-protected, 2 drive not ready (DOS's codes)
//   device_word  bit 15 clear (a disk error), bit 8 set for a write, bits 11 and 12 set (fail
//                and retry allowed), low byte the drive (A = 0)
// The handler answers 1 to retry (after it had a disk inserted, say) or 3 to fail: the call then
// fails with DOS_ENOPATH (3). Ignore and abort are not offered; an answer of 0 or 2 counts as
// fail. Without a handler the call fails with DOS_ENOT_READY or DOS_EWRITE_PROTECT. A handler
// that itself meets a critical error gets no second call: that call fails at once, as DOS
// would have it.

using DosCriticalHandler = int (*)(unsigned error_word, unsigned device_word);

// nullptr: none installed.
void dos_set_critical_handler(DosCriticalHandler handler);
DosCriticalHandler dos_critical_handler();

constexpr unsigned DOS_CRITICAL_WRITE_PROTECT = 0x00;
constexpr unsigned DOS_CRITICAL_NOT_READY = 0x02;
constexpr unsigned DOS_CRITICAL_WRITE = 0x0100;
constexpr unsigned DOS_CRITICAL_FAIL_ALLOWED = 0x0800;
constexpr unsigned DOS_CRITICAL_RETRY_ALLOWED = 0x1000;
constexpr int DOS_CRITICAL_RETRY = 1;
constexpr int DOS_CRITICAL_FAIL = 3;
