#include "update/services/ClientIdService.h"

#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/os/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>

using Platform::Os::RegistryStore;
using Platform::Os::RegistryValue;
using Platform::Os::RegistryValueKind;
using Tallowmere::UpdateClient::Services::ClientIdService;
namespace fs = std::filesystem;

namespace {

bool LooksLikeGuid(const std::string& s) {
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen != (s[i] == '-'))
            return false;
        if (!hyphen && !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f')))
            return false;
    }
    return true;
}

class ClientIdServiceTest : public ::testing::Test {
protected:
    fs::path Root() const { return folder.Path() / "registry"; }
    std::optional<RegistryValue> Stored() const {
        const auto key = RegistryStore(Root()).OpenSubKey("Software\\Tallowmere");
        return key ? key->GetValue("ClientID") : std::nullopt;
    }
    Quorvane::UpdateTests::TestFolder folder;
};

} // namespace

TEST_F(ClientIdServiceTest, TheIdentifierIsMadeOnceStoredAndReused) {
    ClientIdService service(Root());
    EXPECT_FALSE(fs::exists(Root())); // construction touches nothing
    const std::string id = service.GetClientId();
    EXPECT_TRUE(LooksLikeGuid(id)) << id;
    EXPECT_EQ(Stored(), (RegistryValue{RegistryValueKind::String, id, 0}));

    // The second call does not read the store again, not even when it changed or vanished meanwhile.
    fs::remove_all(Root());
    EXPECT_EQ(service.GetClientId(), id);
    EXPECT_FALSE(fs::exists(Root()));

    // Another instance (the next launch) reads what the first stored.
    ClientIdService first(Root());
    const std::string again = first.GetClientId();
    EXPECT_EQ(ClientIdService(Root()).GetClientId(), again);
}

TEST_F(ClientIdServiceTest, AnyNonEmptyStoredStringIsUsedUnchanged) {
    for (const std::string stored : {" ", "not-a-guid", "3F2B8C1E-9D4A-4B7E-A1C2-5D6E7F8A9B0C"}) {
        RegistryStore(Root()).CreateSubKey("Software\\Tallowmere").SetValue("ClientID", stored);
        EXPECT_EQ(ClientIdService(Root()).GetClientId(), stored);
        EXPECT_EQ(Stored()->String, stored);
    }
}

TEST_F(ClientIdServiceTest, AnEmptyStringOrANumberIsReplacedByANewStringIdentifier) {
    auto key = RegistryStore(Root()).CreateSubKey("Software\\Tallowmere");
    key.SetValue("ClientID", "");
    const std::string fromEmpty = ClientIdService(Root()).GetClientId();
    EXPECT_TRUE(LooksLikeGuid(fromEmpty));
    EXPECT_EQ(Stored(), (RegistryValue{RegistryValueKind::String, fromEmpty, 0}));

    key.SetDWordValue("ClientID", 42);
    const std::string fromNumber = ClientIdService(Root()).GetClientId();
    EXPECT_TRUE(LooksLikeGuid(fromNumber));
    EXPECT_NE(fromNumber, fromEmpty);
    EXPECT_EQ(Stored(), (RegistryValue{RegistryValueKind::String, fromNumber, 0}));
}

TEST_F(ClientIdServiceTest, AStoreErrorReachesTheCallerAndNothingIsKept) {
    const auto keyFolder = RegistryStore(Root()).KeyFolder("Software\\Tallowmere");
    fs::create_directories(keyFolder);
    std::ofstream(keyFolder / RegistryStore::ValuesFileName) << "garbage\n";
    ClientIdService service(Root());
    EXPECT_THROW(service.GetClientId(), Platform::InvalidDataException);
    EXPECT_THROW(service.GetClientId(), Platform::InvalidDataException); // tried again, not cached

    fs::remove(keyFolder / RegistryStore::ValuesFileName); // mended
    const std::string id = service.GetClientId();
    EXPECT_TRUE(LooksLikeGuid(id));
    EXPECT_EQ(Stored()->String, id);
}

namespace {

// Sets or clears environment variables for one scope and restores them after.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::optional<std::string>& value) {
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// A fresh account has no "~/.config/Tallowmere" (often no "~/.config" at all): the first check creates every
// missing folder, private, and leaves existing ones as they were.
TEST_F(ClientIdServiceTest, AFreshAccountGetsItsFoldersMadeOnTheFirstCall) {
    struct Case {
        const char* Name;
        std::function<void(const fs::path& home)> Prepare;
        std::optional<std::string> XdgConfigHome; // relative to the home folder
        std::string Config;                       // the configuration folder, relative to the home folder
        unsigned ConfigMode;
    };
    const Case cases[] = {
        {"an empty home and no XDG variables", [](const fs::path&) {}, std::nullopt, ".config", 0700},
        {"a home with its own ~/.config",
         [](const fs::path& home) {
             fs::create_directory(home / ".config");
             fs::permissions(home / ".config", fs::perms(0755));
         },
         std::nullopt, ".config", 0755},
        {"XDG_CONFIG_HOME names a folder that does not exist yet", [](const fs::path&) {}, "xdg/nested",
         "xdg/nested", 0700},
    };
    for (const auto& c : cases) {
        const fs::path home = folder.Path() / "home" / c.Name;
        fs::create_directories(home);
        c.Prepare(home);
        ScopedEnvironment env;
        env.Set("HOME", home.string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.Set(name, std::nullopt);
        if (c.XdgConfigHome)
            env.Set("XDG_CONFIG_HOME", (home / *c.XdgConfigHome).string());

        const std::string id = ClientIdService().GetClientId();
        EXPECT_TRUE(LooksLikeGuid(id)) << c.Name;
        const fs::path config = home / c.Config;
        const auto key = RegistryStore(config / "Tallowmere" / "registry").OpenSubKey("Software\\Tallowmere");
        ASSERT_TRUE(key.has_value()) << c.Name;
        EXPECT_EQ(key->GetValue("ClientID")->String, id) << c.Name;
        EXPECT_EQ(ModeOf(config), c.ConfigMode) << c.Name;
        for (const auto& made : {config / "Tallowmere", config / "Tallowmere" / "registry"})
            EXPECT_EQ(ModeOf(made), 0700u) << c.Name << ": " << made;
    }
}

TEST_F(ClientIdServiceTest, AFileWhereAFolderAboveTheStoreBelongsIsAClearError) {
    const fs::path home = folder.Path() / "home";
    fs::create_directories(home);
    std::ofstream(home / ".config") << "not a folder";
    ScopedEnvironment env;
    env.Set("HOME", home.string());
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_THROW(ClientIdService().GetClientId(), Platform::IOException);
    EXPECT_TRUE(fs::is_regular_file(home / ".config"));
}
