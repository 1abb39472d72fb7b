// Tests that need something outside the build (a program such as ffmpeg or
// strace, a file system that can be mounted) skip on a developer machine
// that lacks it, but fail under CI (the environment variable CI set), where
// everything they use is installed: a skip there would pass unseen.
#ifndef VORLANT_TESTS_SUPPORT_REQUIRES_H
#define VORLANT_TESTS_SUPPORT_REQUIRES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vorlanttest {

inline bool UnderCi() { return std::getenv("CI") != nullptr; }

// Whether .ci/run found that the machine it runs on cannot do capability
// ("mount": a tmpfs in a mount namespace; "ptrace": strace), as it lists in
// VORLANT_CI_CANNOT, words separated by spaces. Such a machine says so in
// the CI log; a test that needs the capability then skips there too.
inline bool CiCannot(const std::string& capability) {
    const char* cannot = std::getenv("VORLANT_CI_CANNOT");
    if (cannot == nullptr) return false;
    const std::string list = " " + std::string(cannot) + " ";
    return list.find(" " + capability + " ") != std::string::npos;
}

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

// VORLANT_REQUIRE for what the kernel may refuse rather than a missing
// package: under CI it fails unless .ci/run found the machine unable to do
// capability (CiCannot).
#define VORLANT_REQUIRE_CAPABILITY(available, capability, what)                          \
    do {                                                                                 \
        if (!(available)) {                                                              \
            if (vorlanttest::UnderCi() && !vorlanttest::CiCannot(capability)) {          \
                FAIL() << what << " (under CI, which found this machine able to)";       \
            }                                                                            \
            GTEST_SKIP() << what;                                                        \
        }                                                                                \
    } while (false)

#endif
