#pragma once
// What the editor tests share: a fresh DOS machine with the settings and the editors' state at
// their start, and the check that no injected fault loses or damages a file.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "temp_machine.h"

// Every file under the machine's drive folders: path below the root -> bytes.
using FileSet = std::map<std::string, std::string>;
FileSet snapshot(const TempMachine& m);

// Settings and editors back at their start, with a target directory and the default Windows
// and client directories.
void reset_editor_world();

// A machine for one run: drives, description extras, then the files to start with.
struct World {
    std::vector<std::string> drives = {"C"};
    std::string extra;
    FileSet files;                    // DOS path -> bytes
    std::function<void()> configure;  // settings after the reset (may be empty)
};

std::unique_ptr<TempMachine> build_world(const World& world);

// Runs `edit` without faults to learn the result, then again on a fresh world with the Nth file
// operation failing (as `kind`), for N = 1, 2, ... until the edit runs without the fault firing.
// After each run every file must hold its content from before or from after the edit (or from
// after one of `steps`, each run alone on a fresh world: the parts of an edit made of several
// rewrites, any of which may fail while the others go through), and no other file may exist.
// Returns the number of runs with a fault.
long expect_no_damage(const World& world, const std::function<void()>& edit,
                      const std::vector<std::function<void()>>& steps = {});
