#pragma once
// What the transfer tests share: a temporary machine with the kit's message files on C:, the
// headless screen and a stopped clock, the settings and the transfer state at their start, and
// the screens captured while an alert or form waits for a key (a script's "F10" captures, the
// next entry answers).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_machine.h"

// What the program's end becomes in these tests.
struct ProgramEnded : std::runtime_error {
    ProgramEnded(int exit_code, const std::string& screen)
        : std::runtime_error("the program ended with " + std::to_string(exit_code) + ":\n" +
                             screen),
          code(exit_code) {}
    int code;
};

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A new machine of these drives ("A:removable", ...) and description lines, on host folders
    // or disk images; the screen starts again with `script`.
    void use_machine(const std::vector<std::string>& drives, const std::string& extra = "",
                     const std::string& script = "", Backend backend = Backend::folder);
    // Loading a machine starts its clock from the host's: each test stops it again, so that no
    // wait of the code under test runs out on a loaded host.
    static void stop_clock();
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

    // Writes a file by DOS path with a DOS date and time.
    void put(const std::string& dos_path, const std::string& bytes, uint16_t date = 0,
             uint16_t time = 0);
    // Packs `bytes` with kvkit into the packed file `packed_dos_path` (NAME.EX_), storing
    // `stored_name`; its date and time as given.
    void put_packed(const std::string& packed_dos_path, const std::string& bytes,
                    const std::string& stored_name, uint16_t date = 0, uint16_t time = 0);
    // The DOS date and time of a file (0 and 0 when it is missing).
    std::pair<uint16_t, uint16_t> time_of(const std::string& dos_path) const;
    // Every file under the machine's folders whose name is a temporary one ("TMPn.$$$").
    std::vector<std::string> temporaries() const;

    std::unique_ptr<TempMachine> machine_;
};

// Bytes that differ from file to file: `n` of them from `seed`.
std::string some_bytes(size_t n, unsigned seed);
