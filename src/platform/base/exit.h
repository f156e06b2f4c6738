#pragma once
// The one way the programs end from deep inside: restores what must be restored (the terminal)
// and ends the process.

using ExitHook = void (*)();

// Hooks run in reverse order of registration before the program ends (at most 8).
void platform_on_exit(ExitHook hook);
void platform_remove_exit_hook(ExitHook hook);

// Runs the hooks, flushes the console and ends the process with `code`.
[[noreturn]] void platform_exit(int code);
// While the hooks run: the code the process ends with.
int platform_exit_code();

// Tests: a handler that replaces the end of the process (it must not return: throw or longjmp).
using ExitHandler = void (*)(int code);
void platform_set_exit_handler(ExitHandler handler);
