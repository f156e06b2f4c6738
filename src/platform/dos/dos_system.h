#pragma once
// System services: the DOS environment, the program's own path, memory, boot drive, version,
// Ctrl-Break, resident network software.

#include <cstddef>
#include <string>
#include <vector>

// The DOS environment (never the host's). Names are matched exactly, as DOS matches them (its
// SET stores them upper-cased; only Windows puts the lower-case windir). nullptr when not set.
const char* dos_getenv(const char* name);
// Sets ("NAME=VALUE") or removes ("NAME=") a variable of this program's environment, as putenv.
int dos_putenv(const char* assignment);
// Every "NAME=VALUE" of the environment, in order.
std::vector<std::string> dos_environment();

// The DOS path the program was started as (for example "A:\INSTALL.EXE").
const char* dos_program_path();

// Size in paragraphs (16 bytes) of the memory block DOS gave the program.
unsigned dos_memory_paragraphs();

// Boot drive as DOS function 3305h reports it: 1 = A.
int dos_boot_drive();

// DOS version, major and minor (6 and 22 for 6.22).
int dos_version_major();
int dos_version_minor();

// Ctrl-Break checking (function 33h): on or off. Hosts keep only the setting.
bool dos_get_ctrl_break();
void dos_set_ctrl_break(bool on);

// The path the resident link-support driver reports (the multiplex interrupt has no host form:
// the machine description names it); "" when no driver is resident.
const char* dos_link_support_path();

// The workstation's machine-type name from the network client's environment query; "" for none.
const char* dos_machine_type();

// Country code the machine is set for (DOS function 38h): 1 unless the description says.
int dos_country_code();
