#include "update/services/ClientIdService.h"

#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/os/RegistryStore.h"

#include <gtest/gtest.h>

#include <fstream>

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
