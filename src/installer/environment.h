#pragma once
// What the installer works out about the machine before its first screen: the language, the
// Windows, target and client directories, the serial-port choices, the memory managers and the
// one CONFIG.SYS names.

#include <cstdint>
#include <string>
#include <vector>

// A serial-port choice: the text of an installer message and the I/O base and interrupt. The
// last choice is the one whose values the user may edit.
struct SerialPortChoice {
    int message = 0;
    uint16_t port = 0;
    uint16_t irq = 0;
};
constexpr int SERIAL_PORT_CHOICES = 5;

// A memory manager: the label CONFIG.SYS names it by, and its load-high command (none: empty
// with has_command false).
struct MemoryManagerChoice {
    std::string label;
    bool has_command = false;
    std::string command;
};

struct EnvironmentLists {
    std::vector<SerialPortChoice> serial_ports;
    std::vector<MemoryManagerChoice> memory_managers;
    int current_memory_manager = -1;  // the one CONFIG.SYS names, -1 none
};

// The lists detect_environment builds for the main screen; they live until clean-up.
EnvironmentLists& environment_lists();
// Frees the lists (the clean-up's step for the memory-manager commands).
void free_environment_lists();

// language from KVLANGUAGE (at most 19 characters), or ENGLISH put into the environment.
void read_language();

// The detection of start-up: Windows directory, default target (without a response file),
// client directory, serial ports, memory managers, the CONFIG.SYS scan.
void detect_environment();

// Makes a memory manager the current one: loadhigh_command becomes its command (-1: none).
void choose_memory_manager(int index);
