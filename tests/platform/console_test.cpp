// The console: one key from standard input, and the program's way out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/console.h"
#include "platform/base/exit.h"

namespace {

// Standard input replaced by the given bytes for the test's length.
class StdinBytes {
  public:
    // The bytes are written before anyone reads, so they must fit in the pipe's buffer. The write
    // end is closed so that a read past the last byte meets the end of input instead of waiting.
    explicit StdinBytes(const std::string& bytes) {
        saved_ = dup(0);
        int fds[2];
        if (pipe(fds) != 0) return;
        if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
    }
    ~StdinBytes() {
        dup2(saved_, 0);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

TEST(Console, KeysComeByteByByteAndTheEndOfInputIsMinusOne) {
    StdinBytes in("yN\n");
    EXPECT_EQ(con_read_key(), 'y');
    EXPECT_EQ(con_read_key(), 'N');
    EXPECT_EQ(con_read_key(), '\n');
    EXPECT_EQ(con_read_key(), -1);
    EXPECT_EQ(con_read_key(), -1);  // and stays so: a caller never hangs
}

int g_order[4];
int g_calls = 0;
void first_hook() {
    g_order[g_calls++] = 1;
}
void second_hook() {
    g_order[g_calls++] = 2;
}
// Stands in for the end of the process. It must not return, so it throws the code back to the test
// that called platform_exit.
[[noreturn]] void throwing_exit(int code) {
    throw code;
}

TEST(Exit, HooksRunInReverseOrderBeforeTheEnd) {
    g_calls = 0;
    platform_on_exit(first_hook);
    platform_on_exit(second_hook);
    platform_set_exit_handler(throwing_exit);
    int code = -1;
    try {
        platform_exit(7);
    } catch (int c) {
        code = c;
    }
    // The handler is global: left in place, it would throw in the next test too, where the process
    // has to end for real.
    platform_set_exit_handler(nullptr);
    EXPECT_EQ(code, 7);
    ASSERT_EQ(g_calls, 2);
    EXPECT_EQ(g_order[0], 2);
    EXPECT_EQ(g_order[1], 1);
}

TEST(Exit, EndsTheProcessWithTheCode) {
    // The exit happens in a child process, so the test runner lives on to check the code.
    EXPECT_EXIT(platform_exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
