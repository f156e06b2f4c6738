// The critical-error handler on the console: the drive is told, the DOS call fails with 3;
// errors of devices that are no disk fail silently. (With the interface up it shows an alert:
// the whole-program tests show that one.)

#include <gtest/gtest.h>

#include "installer/critical_error_handler.h"
#include "installer_fixture.h"
#include "platform/base/console.h"
#include "platform/dos/critical_error.h"

TEST_F(InstallerTest, CriticalErrorsTellTheDriveAndFail) {
    install_critical_error_handler();
    EXPECT_EQ(dos_critical_handler(), &critical_error_handler);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(critical_error_handler(0x02, 0x0001), 3);
    EXPECT_EQ(critical_error_handler(0x00, 0x8000 | 0x0001), 3);
    con_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "A disk error occurred. Please check the drive B:\n");
    remove_critical_error_handler();
    EXPECT_EQ(dos_critical_handler(), nullptr);
}
