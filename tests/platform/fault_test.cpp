// Fault injection: the Nth file operation fails as asked, on a folder drive and on a disk-image
// drive.

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

// Each test builds a fresh TempMachine, clears the shared fault state, arms a fault and then
// checks both the returned codes and what the file calls left behind. That state belongs to no
// handle or machine, so the tests also reset it when they finish.
class Faults : public OnBothBackends {};

// Writes a small file in four operations: create, write, write, close.
int write_file(const char* path) {
    int h = -1;
    if (int rc = dos_create(path, 0, &h)) return rc;
    size_t done = 0;
    int rc = dos_write(h, "abcd", 4, &done);
    if (rc == 0 && done != 4) rc = -1;
    // Runs even after a failed first write, and the close below always runs, so no handle leaks;
    // the first error is the one returned.
    int rc2 = dos_write(h, "efgh", 4, &done);
    if (rc == 0 && (rc2 != 0 || done != 4)) rc = rc2 ? rc2 : -1;
    int rc3 = dos_close(h);
    return rc ? rc : rc3;
}

TEST_P(Faults, FailingTheNthOperationForEveryN) {
    TempMachine m({"C"}, "", GetParam());
    fault_reset();
    ASSERT_EQ(write_file("C:\\F.TXT"), 0);
    long total = fault_operation_count();
    EXPECT_EQ(total, 4);
    for (long n = 1; n <= total; ++n) {
        fault_reset();
        fault_arm(n);
        EXPECT_NE(write_file("C:\\F.TXT"), 0) << n;
        EXPECT_TRUE(fault_fired());
    }
    fault_reset();
    // One past the last operation: with four counted, a fault armed for the fifth must stay
    // unfired.
    fault_arm(total + 1);
    EXPECT_EQ(write_file("C:\\F.TXT"), 0);
    EXPECT_FALSE(fault_fired());
    fault_reset();
}

TEST_P(Faults, ShortWriteAndFullDisk) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    fault_reset();
    ASSERT_EQ(dos_create("C:\\S.BIN", 0, &h), 0);
    // Counting starts at the arming, so 1 means the next write, not the create above; half of its
    // 8 bytes get through.
    fault_arm(1, FaultKind::short_write);
    size_t done = 0;
    ASSERT_EQ(dos_write(h, "abcdefgh", 8, &done), 0);
    EXPECT_EQ(done, 4u);
    fault_arm(1, FaultKind::disk_full);
    ASSERT_EQ(dos_write(h, "ijkl", 4, &done), 0);
    EXPECT_EQ(done, 0u);  // DOS reports a full disk as a short count
    ASSERT_EQ(dos_write(h, "mnop", 4, &done), 0);
    EXPECT_EQ(done, 0u);
    (void)dos_close(h);
    // The full disk lasts beyond the armed operation, until fault_reset.
    EXPECT_EQ(dos_create("C:\\NEW.BIN", 0, &h), DOS_EACCES);
    EXPECT_EQ(m.read("C:\\S.BIN"), "abcd");
    fault_reset();
    EXPECT_EQ(dos_create("C:\\NEW.BIN", 0, &h), 0);
    (void)dos_close(h);
}

TEST_P(Faults, AFailedCloseStillReleasesTheHandle) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    fault_reset();
    ASSERT_EQ(dos_create("C:\\C.TXT", 0, &h), 0);
    fault_arm(1);
    EXPECT_EQ(dos_close(h), DOS_EGENERAL);
    // DOS_EBADF shows that the failed close had already given up the handle.
    EXPECT_EQ(dos_close(h), DOS_EBADF);
    fault_reset();
}

INSTANTIATE_ON_BOTH_BACKENDS(Faults);

}  // namespace
