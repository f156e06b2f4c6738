#pragma once

#include <cstdint>
// The unattended run ("NoInterface=True" in the response file): the rules of the set "Common"
// of the group "Common", then of the sets each component of the response file's "Header" names,
// then the files of the same sets, with the percentage gauge when "DisplayPercent" is on.
//
//   [Header]              [Client]
//   ComponentCount=1      ComponentCount=2
//   Comp1=Client          Comp1=Files
//                         Comp2=Windows

// Runs every rule of one set: 0 (also when rules are not wanted, with nothing done).
int run_set_rules(const char* group, const char* set, int want_rules);
// Runs the sets a component section names: 1 when it names none, else the last set's result.
int run_component(const char* section, int want_rules);
// Rule lines in one set.
int count_set_rules(const char* group, const char* set);
// rules_total for the gauge: 0 when "Header" names no component, else 1.
int count_rules();

// Checks, before anything is written, that the target is fit for a run that nobody watches: not
// on a removable drive (the kit's own disk, as likely as not), and writable. 1, or 0 after a
// message.
int check_unattended_target();

// Checks the target's disk as the last step before the first copy, in this run and the
// interactive one: 1, or 0 after installer message 101 (shown and kept for the run's record).
int check_target_disk();

// The KiB that the files of the sets the run would copy need (their counted sizes, as a module's
// size is counted), and the check made with it before anything is written, before the rules
// too: the target drive must have more free. 1, or 0 after installer message 40.
uint32_t unattended_kb();
int check_unattended_space();

// Whether a read of the packing list or the response file failed since they were opened: the
// walks and look-ups then ended early and took defaults, so the installation is not the kit's.
bool description_unreadable();

// The whole run: 0 success; 1 or -1 when the installation failed (what failed was shown).
int run_unattended();
