/*
 * Tests RegistryStore, which maps backslash-separated key paths to folders under a root and keeps
 * each key's values in one text file. Each fixture instance makes a fresh directory with mkdtemp
 * and points the store at a registry folder inside it that does not exist yet; the destructor
 * removes the whole directory. The tests check round trips of strings and DWords, case-insensitive
 * value names, private permissions, escaping of path parts, error messages for damaged files, and
 * how the default root is chosen.
 */
#include "platform/os/RegistryStore.h"

#include "platform/Exceptions.h"
#include "tests/support/ThrowsMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform::Os;
namespace fs = std::filesystem;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    RegistryStoreTest() {
        std::string tmpl = (fs::temp_directory_path() / "qv-registry-XXXXXX").string();
        // Root sits one level below the temporary directory, so tests can see whether the store
        // created it, and a key that escaped root would show up in the parent.
        root = fs::path(::mkdtemp(tmpl.data())) / "registry";
    }
    ~RegistryStoreTest() override { fs::remove_all(root.parent_path()); }

    // Uses the store's own KeyFolder, so the tests need not repeat its escaping rules.
    fs::path ValuesFile(std::string_view key) const {
        return RegistryStore(root).KeyFolder(key) / RegistryStore::ValuesFileName;
    }
    // Writes raw text where the store keeps the values, so that damaged files can be fed to it.
    void WriteValues(std::string_view key, const std::string& text) const {
        fs::create_directories(RegistryStore(root).KeyFolder(key));
        std::ofstream(ValuesFile(key), std::ios::binary) << text;
    }
    static unsigned Mode(const fs::path& p) {
        // lstat reports a symlink's own mode, and the mask keeps only permission and special bits.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path root;
};

} // namespace

// Values written through one store object are read back by a new one, so they must go through the
// file. The value holds a tab, a newline, a backslash, a CR, a two-byte UTF-8 sequence and an
// embedded NUL, and one name holds a tab.
TEST_F(RegistryStoreTest, ValuesRoundTripThroughANewStore) {
    const std::string awkward = "tab\there\nnew line\\back\r\xc3\xa9" + std::string("\0end", 4);
    {
        auto key = RegistryStore(root).CreateSubKey("Software\\Tallowmere");
        EXPECT_EQ(key.GetValue("ClientID"), std::nullopt);
        key.SetValue("ClientID", "3f2b8c1e-9d4a-4b7e-a1c2-5d6e7f8a9b0c");
        key.SetValue("Awkward\tName", awkward);
        // 4294967295 is the largest unsigned 32-bit value, the top of the DWord range.
        key.SetDWordValue("Count", 4294967295u);
    }
    const auto key = RegistryStore(root).OpenSubKey("Software\\Tallowmere");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Name(), "Software\\Tallowmere");
    // Names come back in the order they were first set, and lookups ignore case.
    EXPECT_EQ(key->GetValueNames(), (std::vector<std::string>{"ClientID", "Awkward\tName", "Count"}));
    EXPECT_EQ(key->GetValue("clientid"),
              (RegistryValue{RegistryValueKind::String, "3f2b8c1e-9d4a-4b7e-a1c2-5d6e7f8a9b0c", 0}));
    EXPECT_EQ(key->GetValue("Awkward\tName")->String, awkward);
    EXPECT_EQ(key->GetValue("COUNT"), (RegistryValue{RegistryValueKind::DWord, "", 4294967295u}));
}

// Setting a value under another case and another kind overwrites the existing entry in place: the
// name keeps its first spelling and the kind becomes String.
TEST_F(RegistryStoreTest, SettingAValueReplacesOneOfAnyKindUnderAnyCase) {
    auto key = RegistryStore(root).CreateSubKey("Software\\Tallowmere");
    key.SetDWordValue("ClientID", 7);
    key.SetValue("CLIENTID", "text");
    const auto reread = RegistryStore(root).OpenSubKey("Software\\Tallowmere");
    EXPECT_EQ(reread->GetValueNames(), std::vector<std::string>{"ClientID"}); // the first spelling stays
    EXPECT_EQ(reread->GetValue("ClientID"), (RegistryValue{RegistryValueKind::String, "text", 0}));
}

TEST_F(RegistryStoreTest, KeysAreMadeOnlyWhenAskedAndArePrivate) {
    const RegistryStore store(root);
    EXPECT_EQ(store.OpenSubKey("Software\\Tallowmere"), std::nullopt);
    EXPECT_FALSE(fs::exists(root)); // opening does not create

    auto key = store.CreateSubKey("Software\\Tallowmere");
    EXPECT_TRUE(store.OpenSubKey("Software\\Tallowmere").has_value());
    // Every folder the store creates, root included, gets mode 0700.
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(root / "Software"), 0700u);
    EXPECT_EQ(Mode(root / "Software" / "Tallowmere"), 0700u);
    EXPECT_FALSE(fs::exists(ValuesFile("Software\\Tallowmere"))); // no values yet, no file

    key.SetValue("ClientID", "x");
    // The values file is created with mode 0600.
    EXPECT_EQ(Mode(ValuesFile("Software\\Tallowmere")), 0600u);
    // The write went through a temporary file that is gone again.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "Software" / "Tallowmere"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"values.reg"});
}

// Each backslash-separated part becomes one folder, with '.' and '/' percent-escaped, so '..' or a
// slash can neither leave the root nor split a part.
TEST_F(RegistryStoreTest, KeyPathsStayInsideTheRoot) {
    const RegistryStore store(root);
    EXPECT_EQ(store.KeyFolder("Software\\Tallowmere"), root / "Software" / "Tallowmere");
    // Traced: '..' becomes %2E%2E, 'a/b' becomes a%2Fb, and the dot in values.reg is escaped too,
    // so no folder can share the values file's name.
    EXPECT_EQ(store.KeyFolder("..\\a/b\\values.reg"), root / "%2E%2E" / "a%2Fb" / "values%2Ereg");
    // An empty path, and a leading, trailing or doubled backslash, each produce an empty part,
    // which is rejected.
    for (const char* bad : {"", "\\", "Software\\", "\\Software", "Software\\\\Tallowmere"})
        EXPECT_THROW_MSG(store.KeyFolder(bad), Platform::ArgumentException,
                         "The registry key path '" + std::string(bad) +
                             "' is not valid. (Parameter 'keyPath')");
    store.CreateSubKey("..\\up").SetValue("v", "1");
    EXPECT_TRUE(fs::exists(root / "%2E%2E" / "up" / "values.reg"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "up"));
}

// Every malformed file raises InvalidDataException naming the key, the file path and a reason,
// from both OpenSubKey and CreateSubKey.
TEST_F(RegistryStoreTest, ADamagedValuesFileIsAClearError) {
    // The file format is this header line followed by one line per value, holding kind, name and
    // value separated by tabs, with every line ending in a newline.
    const std::string header = "QuorvaneRegistry 1\n";
    // 4294967296 is one past the DWord range and fails like -1 and an empty number; the last case
    // adds the header and a newline to 1 MiB of text, so it exceeds the limit.
    const std::pair<std::string, std::string> cases[] = {
        {"", "the values file is empty"},
        {"{\"ClientID\":\"x\"}\n", "the header is not \"QuorvaneRegistry 1\""},
        {"QuorvaneRegistry 1", "line 1 is not terminated"},
        {header + "String\tClientID\tx", "line 2 is not terminated"},
        {header + "String\tClientID\n", "line 2 is not kind, name and value"},
        {header + "String\tClientID\tx\ty\n", "line 2 is not kind, name and value"},
        {header + "Binary\tClientID\t00\n", "line 2 has an unknown kind"},
        {header + "String\tClientID\tbad\\q\n", "line 2 has a bad escape in its value"},
        {header + "String\tbad\\\tx\n", "line 2 has a bad escape in its name"}, // a name ending in a lone '\'
        {header + "String\tna\\me\tx\n", "line 2 has a bad escape in its name"},
        {header + "DWord\tCount\t-1\n", "line 2 has a bad number"},
        {header + "DWord\tCount\t4294967296\n", "line 2 has a bad number"},
        {header + "DWord\tCount\t\n", "line 2 has a bad number"},
        {header + "String\tClientID\ta\nString\tclientid\tb\n", "the value 'clientid' occurs twice"},
        {header + std::string(1024 * 1024, 'x') + "\n", "the values file is larger than 1 MiB"},
    };
    // Each case overwrites the same file, so the cases do not depend on each other.
    for (const auto& [text, why] : cases) {
        WriteValues("Software\\Tallowmere", text);
        const std::string expected = "The registry key 'Software\\Tallowmere' is damaged (" +
                                     ValuesFile("Software\\Tallowmere").string() + "): " + why + ".";
        EXPECT_THROW_MSG(RegistryStore(root).OpenSubKey("Software\\Tallowmere"),
                         Platform::InvalidDataException, expected);
        EXPECT_THROW_MSG(RegistryStore(root).CreateSubKey("Software\\Tallowmere"),
                         Platform::InvalidDataException, expected);
    }
}

// A symlink or a directory in the values file's place is refused rather than followed or read.
TEST_F(RegistryStoreTest, AValuesFileThatIsNoRegularFileIsRefused) {
    RegistryStore(root).CreateSubKey("Software\\Tallowmere");
    const auto file = ValuesFile("Software\\Tallowmere");
    fs::create_symlink("/etc/passwd", file);
    EXPECT_THROW(RegistryStore(root).OpenSubKey("Software\\Tallowmere"), Platform::InvalidDataException);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_THROW(RegistryStore(root).OpenSubKey("Software\\Tallowmere"), Platform::InvalidDataException);
}

// A plain file where a key folder belongs makes CreateSubKey throw IOException, while OpenSubKey
// just reports the key as absent.
TEST_F(RegistryStoreTest, AFileWhereAKeyFolderBelongsIsAnIoError) {
    fs::create_directories(root);
    std::ofstream(root / "Software") << "in the way";
    EXPECT_THROW(RegistryStore(root).CreateSubKey("Software\\Tallowmere"), Platform::IOException);
    EXPECT_EQ(RegistryStore(root).OpenSubKey("Software\\Tallowmere"), std::nullopt);
}

// Once every permission is removed from the values file, opening it throws
// UnauthorizedAccessException.
TEST_F(RegistryStoreTest, RefusedAccessIsReportedAsSuch) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    RegistryStore(root).CreateSubKey("Software\\Tallowmere").SetValue("ClientID", "x");
    fs::permissions(ValuesFile("Software\\Tallowmere"), fs::perms::none);
    EXPECT_THROW(RegistryStore(root).OpenSubKey("Software\\Tallowmere"),
                 Platform::UnauthorizedAccessException);
}

// An absolute XDG_CONFIG_HOME is used as the base; a relative one is ignored in favour of
// HOME/.config. Afterwards the variable is restored or unset, so other tests see the environment
// as it was.
TEST_F(RegistryStoreTest, TheDefaultRootFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/custom/config", 1);
    EXPECT_EQ(RegistryStore::DefaultRoot(), fs::path("/custom/config/Tallowmere/registry"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(RegistryStore::DefaultRoot(), fs::path(std::getenv("HOME")) / ".config/Tallowmere/registry");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
