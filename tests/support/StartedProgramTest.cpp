#include "tests/support/StartedProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

// Waiting for a started program (or running a tool to its end) answers its
// exit code with everything it wrote, and a program that does not end in
// time is killed instead of hanging the test that waits for it.
TEST(StartedProgramTest, WaitingAnswersTheEndOrKillsAProgramThatOutlivesItsTime)
{
    struct Row {
        const char* what;
        std::string script;
        int timeoutMilliseconds;
        int code;
        std::string output;
        int atMostMilliseconds;
        // Whether the output holds `output` among other lines (a child's
        // endless lines come before and after it).
        bool among = false;
    };
    const Row rows[] = {
        { "an exit code with its output", "echo first; echo second; exit 3", 10000, 3, "first\nsecond\n", 5000 },
        { "a quiet program that ends", "sleep 0.3; echo late", 10000, 0, "late\n", 5000 },
        { "more output than a pipe holds", "head -c 200000 /dev/zero | tr '\\0' x; echo", 10000, 0,
            std::string(200000, 'x') + "\n", 5000 },
        { "a child left behind holding the output", "sleep 30 & echo parent", 10000, 0, "parent\n", 5000 },
        { "a child left behind that keeps writing", "(while :; do echo child; done) & echo parent", 10000, 0, "parent\n",
            5000, true },
        { "a program that never ends", "echo started; exec sleep 30", 300, -SIGKILL, "started\n", 5000 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartedProgram program({ "/bin/sh", "-c", row.script }, {});
        ASSERT_TRUE(program.isStarted());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(program.wait(row.timeoutMilliseconds), row.code);
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, row.atMostMilliseconds);
        if (row.among)
            EXPECT_NE(program.getOutput().find(row.output), std::string::npos);
        else
            EXPECT_EQ(program.getOutput(), row.output);

        // A tool run to its end keeps the same time limit.
        std::string output;
        const auto toolStart = std::chrono::steady_clock::now();
        EXPECT_EQ(runTool({ "/bin/sh", "-c", row.script }, &output, {}, row.timeoutMilliseconds), row.code);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - toolStart)
                      .count(),
            row.atMostMilliseconds);
        if (row.among)
            EXPECT_NE(output.find(row.output), std::string::npos);
        else
            EXPECT_EQ(output, row.output);
    }
}

// Reading for a line ends at the line, at the output's end, or once the
// whole time has passed: a program that keeps writing other lines does not
// keep the test waiting past it.
TEST(StartedProgramTest, ReadingForALineEndsAtTheLineTheOutputsEndOrTheTime)
{
    struct Row {
        const char* what;
        std::string script;
        std::string line;
        int atMostMilliseconds;
    };
    const Row rows[] = {
        { "the line after others", "echo one; sleep 0.2; echo two; echo 'the line'; exec sleep 30", "the line", 5000 },
        { "an output that ends without it", "echo one; echo two", "", 5000 },
        { "a quiet program", "exec sleep 30", "", 5000 },
        { "a program that writes other lines every 50 ms", "while :; do echo other; sleep 0.05; done", "", 5000 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StartedProgram program({ "/bin/sh", "-c", row.script }, {});
        ASSERT_TRUE(program.isStarted());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(program.readLineContaining("the line", 1500), row.line);
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, row.atMostMilliseconds);
    }
}
