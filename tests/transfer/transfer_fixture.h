#pragma once
// What the transfer tests share: a temporary machine with the kit's message files on C:, the
// headless screen and a stopped clock, the settings and the transfer state at their start, and
// the screens captured while an alert or form waits for a key (a script's "F10" captures, the
// next entry answers).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_machine.h"

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A new machine of these drives ("A:removable", ...) and description lines; the screen
    // starts again with `script`.
    void use_machine(const std::vector<std::string>& drives, const std::string& extra = "",
                     const std::string& script = "");
    // The headless screen again, with a key script.
    void keys(const std::string& script);
    // Every screen captured so far, as text.
    std::string captured() const;
    // The texts of the captured screens: box lines dropped, each run of blanks one space (so
    // that a wrapped message reads as one line).
    std::string shown() const;
    // The whole screen now, as text.
    std::string screen() const;
    // Installer message n, as the kit words it.
    static std::string text(int n);

    std::unique_ptr<TempMachine> machine_;
};
