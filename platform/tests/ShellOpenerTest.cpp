/*
 * Tests XdgShellOpener by pointing it at a throwaway shell script and reading back the arguments
 * the script recorded. The fixture makes a private temporary folder, writes the script there and
 * deletes the folder when destroyed. A target must reach the program as one unchanged argument,
 * and only absolute paths of existing files and https addresses are accepted, before anything
 * starts. A program that cannot start is an IOException. Once started, the program's exit status
 * or signal decides the result, or the fact that it is still running when the wait ends.
 */
#include "platform/os/ShellOpener.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using Platform::Os::XdgShellOpener;
namespace fs = std::filesystem;

namespace {

class ShellOpenerTest : public ::testing::Test {
protected:
    ShellOpenerTest() {
        // mkdtemp replaces the six X characters in place and creates the folder with owner-only
        // access, so each fixture gets a folder of its own.
        std::string tmpl = (fs::temp_directory_path() / "qv-shell-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        // Stands in for xdg-open: writes each argument it got on a line of its own, then renames the file
        // into place so the test never reads half of it.
        script = folder / "fake-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                 "mv \"$0.tmp\" \"$0.args\"\n";
        // Owner read, write and execute; without the execute bit the opener could not start the
        // script.
        fs::permissions(script, fs::perms::owner_all);
    }
    ~ShellOpenerTest() override { fs::remove_all(folder); }

    std::string WaitForArguments() const {
        const auto file = fs::path(script.string() + ".args");
        // Polls every 10 ms for about 10 seconds, since Open may return before the script has
        // written; if the file never appears the result is empty.
        for (int i = 0; i < 1000 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
    fs::path script;
};

} // namespace

TEST_F(ShellOpenerTest, TheTargetIsOneArgumentThatNoShellParses) {
    // The name holds shell metacharacters and quotes; if any shell parsed it, the recorded line
    // would differ from the path or split into several.
    const auto target = folder / "My Setup; rm -rf ~ $(id) `id` 'q\".exe";
    std::ofstream(target) << "installer";
    XdgShellOpener opener(script.string());
    EXPECT_TRUE(opener.Open(target.string()));
    EXPECT_EQ(WaitForArguments(), target.string() + "\n");
}

TEST_F(ShellOpenerTest, AnHttpsAddressIsPassedAsItIs) {
    XdgShellOpener opener(script.string());
    EXPECT_TRUE(opener.Open("https://tallowmere.example/quorvane?a=1&b=2"));
    EXPECT_EQ(WaitForArguments(), "https://tallowmere.example/quorvane?a=1&b=2\n");
}

TEST_F(ShellOpenerTest, OnlyAbsoluteFilesAndHttpsAddressesAreOpened) {
    XdgShellOpener opener(script.string());
    // Refused as arguments: empty, relative, option-like, non-https schemes, and https with
    // nothing after the scheme.
    for (const char* bad : {"", "relative.exe", "-x", "--help", "http://example.com", "file:///etc/passwd",
                            "javascript:alert(1)", "https://"})
        EXPECT_THROW(opener.Open(bad), Platform::ArgumentException) << bad;
    EXPECT_THROW(opener.Open("/tmp/a\nb"), Platform::ArgumentException);
    // A well-formed absolute path to a missing file is a different error, FileNotFoundException.
    EXPECT_THROW(opener.Open((folder / "absent.exe").string()), Platform::FileNotFoundException);
    EXPECT_FALSE(fs::exists(script.string() + ".args")); // nothing was started
}

TEST_F(ShellOpenerTest, AProgramThatCannotStartIsAnIoError) {
    const auto target = folder / "setup.exe";
    std::ofstream(target) << "installer";
    // Both a missing absolute program and a bare name that resolves to no program must fail to
    // start with IOException.
    EXPECT_THROW(XdgShellOpener((folder / "no-such-program").string()).Open(target.string()),
                 Platform::IOException);
    EXPECT_THROW(XdgShellOpener("quorvane-no-such-program-on-path").Open(target.string()),
                 Platform::IOException);
}

// xdg-open reports a missing handler or a failed action only through its exit status, after it was started.
TEST_F(ShellOpenerTest, TheOpenersExitStatusDecides) {
    const auto target = folder / "setup.exe";
    std::ofstream(target) << "installer";
    const auto write = [&](const char* name, const char* body) {
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    struct Case {
        std::string Program;
        bool Started; // true, or IOException with `Message` in it
        std::string Message;
    };
    // For failures, the message must contain the expected text and also the target path.
    const Case cases[] = {
        {"/bin/true", true, ""},
        {"/bin/false", false, "exited with status 1"},
        {write("no-handler", "exit 3"), false, "exited with status 3"},
        {write("killed", "kill -TERM $$"), false, "ended by signal 15"},
        // Still running when the wait ends: it has taken the file and is busy with it.
        {write("slow", "exec sleep 10"), true, ""},
    };
    for (const auto& c : cases) {
        // The wait is cut to 200 ms for the sleeping script, so the test does not sit out its ten
        // seconds; the others get 30 seconds to exit.
        XdgShellOpener opener(c.Program,
                              std::chrono::milliseconds(c.Program.ends_with("slow") ? 200 : 30000));
        if (c.Started) {
            EXPECT_TRUE(opener.Open(target.string())) << c.Program;
            continue;
        }
        try {
            opener.Open(target.string());
            ADD_FAILURE() << c.Program << " was reported as started";
        } catch (const Platform::IOException& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    }
}
