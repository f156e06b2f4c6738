/*
 * Creates a file in text mode, where "\n" is stored as "\r\n", and reads it back under an
 * upper-case name.
 */
#include <gtest/gtest.h>

#include "platform/dos_file.h"
#include "temp_machine.h"

TEST(Smoke, WritesAFile) {
    TempMachine m;
    int h = -1;
    ASSERT_EQ(dos_create("C:\\a.txt", 0, &h, DOS_TEXT), 0);
    ASSERT_EQ(dos_write_text(h, "x\n"), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\A.TXT"), "x\r\n");
}
