#include "platform/os/BroadcastMessage.h"
#include "platform/Exceptions.h"
#include "platform/os/BroadcastMessageListener.h"
#include "platform/os/BroadcastMessageSender.h"

#include "tests/support/TempBroadcastFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Platform::Os::BroadcastMessage;
using Platform::Os::BroadcastMessageListener;
using Platform::Os::BroadcastMessageSender;
using Platform::Os::RegisterBroadcastMessage;
using Quorvane::TestSupport::TempBroadcastFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr const char* kName = "IRSDK_BROADCASTMSG";

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Sends raw bytes to a listener's socket, as a sender of our own protocol or a stranger would.
void SendRaw(const std::filesystem::path& socketPath, const void* bytes, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const sockaddr_un address = AddressOf(socketPath);
    EXPECT_EQ(::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(size));
    ::close(fd);
}

} // namespace

TEST(BroadcastMessageTest, TheIdOfANameIsStableAndInTheRegisteredRange) {
    const std::uint32_t id = RegisterBroadcastMessage(kName);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterBroadcastMessage(kName), id);
    EXPECT_NE(RegisterBroadcastMessage("OTHER_MESSAGE"), id);
}

TEST(BroadcastMessageTest, NamesThatCannotNameASocketAreRefused) {
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("a#b"), std::string("."),
                                    std::string(".."), std::string("a\0b", 3), std::string(65, 'x')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(RegisterBroadcastMessage(name), Platform::ArgumentException);
        EXPECT_THROW(BroadcastMessageSender(name, "/nonexistent"), Platform::ArgumentException);
    }
    EXPECT_NO_THROW(RegisterBroadcastMessage(std::string(64, 'x')));
}

TEST(BroadcastMessageTest, TheDefaultFolderIsInTheRuntimeDirectoryOrAPerUserFolderInTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), "/run/user/4242/quorvane-broadcast");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1); // a relative runtime directory is ignored
    const std::filesystem::path inTmp = "/tmp/quorvane-broadcast-" + std::to_string(::geteuid());
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), inTmp);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), inTmp);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(BroadcastMessageTest, EveryListenerOfTheNameGetsTheMessageAndOthersDoNot) {
    TempBroadcastFolder folder;
    BroadcastMessageListener first(kName, folder.Path());
    BroadcastMessageListener second(kName, folder.Path());
    BroadcastMessageListener other("OTHER_MESSAGE", folder.Path());
    const BroadcastMessageSender sender(kName, folder.Path());

    EXPECT_EQ(sender.Post(0x00140009u, 0xFFFFFFFEu), 2u);
    const BroadcastMessage expected{RegisterBroadcastMessage(kName), 0x00140009u, 0xFFFFFFFEu};
    EXPECT_EQ(first.Receive(), expected);
    EXPECT_EQ(second.Receive(), expected);

    // The other name's listener got nothing: its first message is the one of its own name.
    const BroadcastMessageSender otherSender("OTHER_MESSAGE", folder.Path());
    EXPECT_EQ(otherSender.Post(7, 8), 1u);
    EXPECT_EQ(other.Receive(), (BroadcastMessage{RegisterBroadcastMessage("OTHER_MESSAGE"), 7, 8}));
}

TEST(BroadcastMessageTest, TheListenerMakesAPrivateFolderAndRemovesOnlyItsSocket) {
    TempBroadcastFolder folder;
    std::filesystem::path socket;
    {
        BroadcastMessageListener listener(kName, folder.Path());
        socket = listener.SocketPath();
        struct stat st {};
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(socket.parent_path(), folder.Path());
        EXPECT_THAT(folder.Entries(), ElementsAre(socket.filename().string()));
    }
    EXPECT_THAT(folder.Entries(), IsEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
}

TEST(BroadcastMessageTest, NobodyListeningIsNotAFailure) {
    TempBroadcastFolder folder;
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(1, 2), 0u); // no folder yet
    EXPECT_FALSE(std::filesystem::exists(folder.Path())) << "a sender makes no folder";
    { BroadcastMessageListener gone(kName, folder.Path()); }
    EXPECT_EQ(sender.Post(1, 2), 0u); // an empty folder
}

TEST(BroadcastMessageTest, TheSocketOfADeadListenerIsRemovedAndStrangeEntriesArePassedOver) {
    TempBroadcastFolder folder;
    BroadcastMessageListener live(kName, folder.Path());
    // A listener that was killed leaves its bound socket file behind with nobody on it.
    const std::filesystem::path stale = folder.Path() / (std::string(kName) + "#dead");
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        const sockaddr_un address = AddressOf(stale);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // A plain file and a link under a listener's name are not sockets of ours; they stay untouched.
    const std::filesystem::path plain = folder.Path() / (std::string(kName) + "#file");
    { std::ofstream(plain.string()) << "x"; }
    const std::filesystem::path link = folder.Path() / (std::string(kName) + "#link");
    std::filesystem::create_symlink(live.SocketPath(), link);

    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(3, 4), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    EXPECT_TRUE(std::filesystem::exists(plain));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(live.Receive()->WParam, 3u);
}

TEST(BroadcastMessageTest, AFullListenerNeverBlocksTheSender) {
    TempBroadcastFolder folder;
    BroadcastMessageListener idle(kName, folder.Path());
    const BroadcastMessageSender sender(kName, folder.Path());
    // Far more than a socket's queue holds (net.unix.max_dgram_qlen, 10 by default); the sender goes on
    // while the listener reads nothing.
    std::size_t reached = 0;
    for (int i = 0; i < 500; ++i)
        reached += sender.Post(static_cast<std::uint32_t>(i), 0);
    EXPECT_GT(reached, 0u);
    EXPECT_LT(reached, 500u);
    EXPECT_EQ(sender.Post(1, 1), 0u);
    EXPECT_EQ(idle.Receive()->WParam, 0u) << "the queue kept the oldest messages";
}

TEST(BroadcastMessageTest, AFolderThatIsNotTheUsersPrivateFolderIsRefusedByBothSides) {
    TempBroadcastFolder folder;
    std::filesystem::create_directory(folder.Path());
    const BroadcastMessageSender sender(kName, folder.Path());

    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_THROW(BroadcastMessageListener(kName, folder.Path()), Platform::UnauthorizedAccessException);
    EXPECT_THROW(sender.Post(1, 2), Platform::UnauthorizedAccessException);

    // A link to a private folder is not the folder.
    ::chmod(folder.Path().c_str(), 0700);
    const std::filesystem::path link = folder.RuntimeDirectory() / "link";
    std::filesystem::create_directory_symlink(folder.Path(), link);
    EXPECT_THROW(BroadcastMessageListener(kName, link), Platform::UnauthorizedAccessException);
    EXPECT_THROW(BroadcastMessageSender(kName, link).Post(1, 2), Platform::UnauthorizedAccessException);

    // A folder whose parent is missing cannot be made.
    EXPECT_THROW(BroadcastMessageListener(kName, folder.RuntimeDirectory() / "no" / "such"),
                 Platform::IOException);
}

TEST(BroadcastMessageTest, TheListenerDropsDatagramsOfTheWrongSizeOrId) {
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());
    const std::uint32_t id = listener.MessageId();
    const std::uint32_t shortOne[2] = {id, 1};
    const std::uint32_t longOne[4] = {id, 2, 3, 4};
    const std::uint32_t otherId[3] = {id + 1, 5, 6};
    const std::uint32_t good[3] = {id, 7, 8};
    SendRaw(listener.SocketPath(), shortOne, sizeof shortOne);
    SendRaw(listener.SocketPath(), longOne, sizeof longOne);
    SendRaw(listener.SocketPath(), otherId, sizeof otherId);
    SendRaw(listener.SocketPath(), good, sizeof good);
    EXPECT_EQ(listener.Receive(), (BroadcastMessage{id, 7, 8}));
}

TEST(BroadcastMessageTest, ReceiveEndsWhenItsTokenAsksToStop) {
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());
    std::stop_source stop;
    std::optional<BroadcastMessage> got = BroadcastMessage{};
    std::thread waiter([&] { got = listener.Receive(stop.get_token()); });
    stop.request_stop();
    waiter.join();
    EXPECT_EQ(got, std::nullopt);

    // The listener still works with a new token after an earlier one stopped it.
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(9, 10), 1u);
    std::stop_source fresh;
    EXPECT_EQ(listener.Receive(fresh.get_token()), (BroadcastMessage{listener.MessageId(), 9, 10}));
}

TEST(BroadcastMessageTest, MessagesAndSocketsOfAnotherUserAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kOther = 65534;
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());

    // Another user's process that holds a socket connected to the listener: its message is dropped unseen.
    const int connected = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(listener.SocketPath());
    ASSERT_EQ(::connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint32_t words[3] = {listener.MessageId(), 1, 1};
        const bool ok = ::setuid(kOther) == 0 && ::send(connected, words, sizeof words, 0) == sizeof words;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(connected);

    // A socket in the folder that belongs to another user gets nothing, and is not removed.
    BroadcastMessageListener theirs(kName, folder.Path());
    ASSERT_EQ(::chown(theirs.SocketPath().c_str(), kOther, kOther), 0);
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(2, 2), 1u);
    EXPECT_EQ(listener.Receive(), (BroadcastMessage{listener.MessageId(), 2, 2}));
    EXPECT_TRUE(std::filesystem::exists(theirs.SocketPath()));
}
