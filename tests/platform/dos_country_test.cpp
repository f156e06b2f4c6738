/*
 * Checks the DOS country calls against the machine that the description sets up. Each test loads a
 * description, asks for the information block or the tables, and compares a few fields or entries.
 * A later load replaces the settings, so every check belongs to the load last made before it.
 */
#include <gtest/gtest.h>

#include "platform/dos/dos_country.h"
#include "platform/dos/dos_error.h"
#include "temp_machine.h"

namespace {

TEST(DosCountry, InformationBlockOfTheMachinesCountry) {
    TempMachine m({"C"}, "[machine]\ncountry = 49\n");
    int country = 0, code_page = 0;
    DosCountryInfo info;
    ASSERT_EQ(dos_get_extended_country_info(&country, &code_page, &info), 0);
    EXPECT_EQ(country, 49);
    EXPECT_EQ(code_page, 437);
    EXPECT_EQ(info.date_format, 1);
    EXPECT_STREQ(info.date_separator, ".");
    EXPECT_STREQ(info.currency, "DM");
    // Bit 0 of the time format selects the 24-hour clock, so the other bits are masked off.
    EXPECT_EQ(info.time_format & 1, 1);
    // An unknown country keeps its code with the block of the United States.
    m.load("[machine]\ncountry = 7\n");
    ASSERT_EQ(dos_get_country_info(&country, &info), 0);
    EXPECT_EQ(country, 7);
    EXPECT_STREQ(info.date_separator, "/");
    EXPECT_EQ(info.time_format & 1, 0);
}

TEST(DosCountry, FunctionsFollowTheDosVersion) {
    TempMachine m({"C"}, "[machine]\ncountry = 1\ndos_version = 3.20\n");
    int country = 0, code_page = 0;
    DosCountryInfo info;
    uint8_t upper[128], collate[256];
    EXPECT_EQ(dos_get_country_info(&country, &info), 0);
    EXPECT_EQ(dos_get_extended_country_info(&country, &code_page, &info), DOS_EINVAL_FUNCTION);
    EXPECT_EQ(dos_get_upper_case_table(upper), DOS_EINVAL_FUNCTION);
    EXPECT_EQ(dos_get_collating_table(collate), DOS_EINVAL_FUNCTION);
    m.load("[machine]\ndos_version = 2.00\n");
    EXPECT_EQ(dos_get_country_info(&country, &info), DOS_EINVAL_FUNCTION);
    m.load("[machine]\ncountry = 1\n");
    ASSERT_EQ(dos_get_upper_case_table(upper), 0);
    // This table starts at byte 80, hence the subtraction: 81 is entry 1. The collating table
    // below is indexed by the whole byte.
    EXPECT_EQ(upper[0x81 - 0x80], 0x9A);  // u umlaut
    EXPECT_EQ(upper[0xA4 - 0x80], 0xA5);  // n tilde
    ASSERT_EQ(dos_get_collating_table(collate), 0);
    EXPECT_EQ(collate[0x61], 'A');
    EXPECT_EQ(collate[0x82], 'E');
}

}  // namespace
