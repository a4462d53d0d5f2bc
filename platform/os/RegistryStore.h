#pragma once
// A per-user store of keys and named values, in place of the Windows registry's current-user hive.
//
// A key path such as "Software\Tallowmere" names a folder below the store's root (one folder per path
// component); the key's values live in one small file "values.reg" inside it. Folders are created 0700 and
// the file 0600, and every write replaces the file whole (a temporary file in the same folder, flushed, then
// renamed over it), so a reader sees either the old or the new values, never half a file. Path components
// keep letters, digits, '_' and
// '-' as they are and percent-encode every other byte, so no component can climb out of the root or collide
// with the values file.
//
// Value names compare ordinally without regard to case, as the registry's do; key paths compare as written.
// Nothing is locked: two processes writing the same key at once keep whichever rename came last.
//
// Errors: an unusable key path throws ArgumentException; a values file that cannot be read as one (a foreign
// header, a malformed line, a duplicate name, more than 1 MiB) throws InvalidDataException naming the key;
// refused access throws UnauthorizedAccessException; any other file-system failure throws IOException.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Os {

enum class RegistryValueKind { String = 1, DWord = 4 };

/// One stored value: a string, or a 32-bit number.
struct RegistryValue {
    RegistryValueKind Kind = RegistryValueKind::String;
    std::string String;      // set when Kind is String
    std::uint32_t DWord = 0; // set when Kind is DWord
    bool operator==(const RegistryValue&) const = default;
};

/// An open key: its values as read when it was opened, and writes that go straight to the store.
/// Not thread-safe; open one per use.
class RegistryKey {
public:
    /// The key path as given when it was opened ("Software\Tallowmere").
    const std::string& Name() const noexcept { return m_name; }

    std::optional<RegistryValue> GetValue(std::string_view name) const;
    /// Stores a string value, replacing a value of that name of any kind.
    void SetValue(std::string_view name, std::string_view value);
    /// Stores a 32-bit number value, replacing a value of that name of any kind.
    void SetDWordValue(std::string_view name, std::uint32_t value);
    /// Value names in stored order.
    std::vector<std::string> GetValueNames() const;

private:
    friend class RegistryStore;
    struct Entry {
        std::string Name;
        RegistryValue Value;
    };
    RegistryKey(std::string name, std::filesystem::path folder, std::vector<Entry> entries)
        : m_name(std::move(name)), m_folder(std::move(folder)), m_entries(std::move(entries)) {}
    void Store(std::string_view name, RegistryValue value);

    std::string m_name;
    std::filesystem::path m_folder;
    std::vector<Entry> m_entries;
};

class RegistryStore {
public:
    /// A store rooted at `root` (tests give their own folder). Nothing is created until a key is.
    explicit RegistryStore(std::filesystem::path root) : m_root(std::move(root)) {}

    /// The current user's store: "$XDG_CONFIG_HOME/Tallowmere/registry", with "~/.config" when
    /// XDG_CONFIG_HOME is unset or not absolute. Throws IOException when no home folder can be found.
    static RegistryStore CurrentUser();
    static std::filesystem::path DefaultRoot();

    const std::filesystem::path& Root() const noexcept { return m_root; }

    /// Opens the key for reading and writing, creating it when it does not exist, together with every missing
    /// folder above it, the root and its parents included (all 0700).
    RegistryKey CreateSubKey(std::string_view keyPath) const;
    /// Opens an existing key; none when it does not exist.
    std::optional<RegistryKey> OpenSubKey(std::string_view keyPath) const;

    /// The folder that holds a key's values (for tests and diagnostics). Throws ArgumentException for a bad
    /// path.
    std::filesystem::path KeyFolder(std::string_view keyPath) const;
    static constexpr const char* ValuesFileName = "values.reg";

private:
    std::filesystem::path m_root;
};

} // namespace Platform::Os
