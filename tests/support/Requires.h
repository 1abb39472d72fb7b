// Tests that need something outside the build (a program such as ffmpeg or
// strace, a file system that can be mounted) skip on a developer machine
// that lacks it, but fail under CI (the environment variable CI set), where
// everything they use is installed: a skip there would pass unseen.
#ifndef VORLANT_TESTS_SUPPORT_REQUIRES_H
#define VORLANT_TESTS_SUPPORT_REQUIRES_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlanttest {

inline bool UnderCi() { return std::getenv("CI") != nullptr; }

}  // namespace vorlanttest

// In a test body: unless available, fails the test under CI and skips it
// elsewhere. what is streamed into the message, and may itself be a chain:
// VORLANT_REQUIRE(ok, "cannot mount: " << r.err).
#define VORLANT_REQUIRE(available, what)                                   \
    do {                                                                   \
        if (!(available)) {                                                \
            if (vorlanttest::UnderCi()) FAIL() << what << " (under CI)";   \
            GTEST_SKIP() << what;                                          \
        }                                                                  \
    } while (false)

#endif
