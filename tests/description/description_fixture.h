#pragma once
// What the description tests share: a machine with a source disk in A: and a target drive C:,
// the settings and the description's state at their start, source_dir A:\ .

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "temp_machine.h"

class DescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes A:\PACKING.LST (or another file of the source disk) and points the settings at it.
    void packing_list(const std::string& bytes);
    void response_file(const std::string& bytes, const char* name = "DEFAULT.RSP");

    std::unique_ptr<TempMachine> machine;
};
