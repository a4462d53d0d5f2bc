#pragma once
// Signing installers the way a release does, with minisign and the test key pairs in keys/ ("release-test",
// the key the tests trust, and "other"), and running the command-line tools the tests need.
#include "TestFolder.h"
#include "tests/support/ChildWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace Quorvane::UpdateTests {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs a program with an argument vector (no shell), its output on /dev/null; gives its exit status.
inline int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    // Bounded, as every wait of a test: a program that has not ended within a minute is killed, and is -1.
    auto status = Quorvane::TestSupport::WaitForChild(pid);
    if (!status)
        status = Quorvane::TestSupport::KillChild(pid);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

inline std::filesystem::path TestKey(const std::string& name) {
    return std::filesystem::path(QUORVANE_UPDATE_TEST_KEYS) / name;
}

/// The public key ("RW…" line) of a test key pair.
inline std::string PublicKeyOf(const std::string& keyPair = "release-test") {
    const std::string text = ReadText(TestKey(keyPair + ".pub"));
    const auto start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

/// The ".minisig" text that `minisign -S` makes for `bytes` with the trusted comment given.
inline std::string Sign(const std::string& bytes, const std::string& trustedComment,
                        const std::string& keyPair = "release-test") {
    TestFolder folder("qv-sign-");
    const auto file = folder.Path() / "installer";
    std::ofstream(file, std::ios::binary) << bytes;
    const auto signature = folder.Path() / "installer.minisig";
    const int status = RunProgram({QUORVANE_MINISIGN, "-S", "-s", TestKey(keyPair + ".key").string(), "-m",
                                   file.string(), "-x", signature.string(), "-t", trustedComment});
    EXPECT_EQ(status, 0) << "minisign could not sign";
    return ReadText(signature);
}

} // namespace Quorvane::UpdateTests
