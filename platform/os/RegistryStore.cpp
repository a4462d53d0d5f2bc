/*
 * Keeps registry-style keys on disk. A key path split at backslashes becomes nested folders under
 * a root, one percent-encoded folder per part. Each folder's values file holds a header line, then
 * one tab-separated kind, name and value line per value. Opening a key reads and checks the whole
 * file into a list of entries. Every set rebuilds the full text from a copy of that list and
 * replaces the file through a flushed temporary and a rename, and the copy goes into memory only
 * after the rename succeeds. Value names are matched ignoring case in lookups, sets and parsing.
 */
#include "platform/os/RegistryStore.h"

#include "platform/Exceptions.h"
#include "platform/text/OrdinalIgnoreCase.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {
namespace {

// Must be exactly the first line of every values file: Parse refuses any other first line, and
// Store always writes it first.
constexpr std::string_view Header = "QuorvaneRegistry 1";
// The limit on a values file is checked against fstat's size and again while reading, since the
// file can grow between the two.
constexpr std::size_t MaxValuesFileSize = 1024 * 1024;

// EACCES and EPERM become UnauthorizedAccessException, whose message leaves out the errno text;
// every other errno becomes IOException naming the action, the path and the strerror text.
[[noreturn]] void ThrowIo(const std::string& what, const std::filesystem::path& path, int err) {
    const std::string message = what + " '" + path.string() + "': " + std::strerror(err);
    if (err == EACCES || err == EPERM)
        throw UnauthorizedAccessException("Access to the path '" + path.string() + "' is denied.");
    throw IOException(message);
}

// Only ASCII letters, digits, underscore and hyphen pass through. Everything else is encoded,
// including '.', '/' and bytes above 127, so no part can name a parent folder or contain a
// separator.
bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Each other byte becomes '%' and two upper-case hex digits: a space becomes "%20" and '%' itself
// "%25". Because '%' is never kept, distinct parts always give distinct folder names.
std::string EncodeComponent(std::string_view component) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : component) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptAsIs(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 0xF]);
        }
    }
    return out;
}

std::vector<std::string_view> SplitKeyPath(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t cut = keyPath.find('\\', start);
        const std::string_view part =
            keyPath.substr(start, cut == std::string_view::npos ? cut : cut - start);
        if (part.empty())
            throw ArgumentException("The registry key path '" + std::string(keyPath) + "' is not valid.",
                                    "keyPath");
        parts.push_back(part);
        if (cut == std::string_view::npos)
            return parts;
        start = cut + 1;
    }
}

// Creates each missing folder with 0700, from the nearest existing ancestor down: on a fresh account
// neither the store's root nor the folders above it (such as "~/.config/Tallowmere") exist yet. Anything on
// the way that exists but is not a folder is refused.
void CreateFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> chain;
    // Walks up from the target and stops at the first path that exists, or at the root; chain then
    // holds the missing folders, deepest first.
    for (auto p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw IOException("'" + p.string() + "' is not a folder.");
            break;
        }
        chain.push_back(p);
    }
    // Folders are created shallowest first, since mkdir makes one level at a time. EEXIST is
    // accepted only if the path is then a folder, which covers another process creating it between
    // the stat and the mkdir.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0)
            continue;
        const int err = errno;
        if (err != EEXIST)
            ThrowIo("Could not create the folder", *it, err);
        struct stat st {};
        if (::stat(it->c_str(), &st) != 0)
            ThrowIo("Could not inspect", *it, errno);
        if (!S_ISDIR(st.st_mode))
            throw IOException("'" + it->string() + "' is not a folder.");
    }
}

// Escapes backslash, tab, newline, carriage return and NUL, so a name or value can never split a
// line or a field; Unescape reverses exactly this set.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out.push_back(c);
        }
    }
}

// Returns false on a lone trailing backslash or on any escape outside the five that AppendEscaped
// writes, such as "\x"; the callers then report the file as damaged.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '0':
            out.push_back('\0');
            break;
        default:
            return false;
        }
    }
    return true;
}

// Every format defect ends here as InvalidDataException naming the key, the file and the reason.
[[noreturn]] void ThrowDamaged(std::string_view keyName, const std::filesystem::path& file,
                               const std::string& why) {
    throw InvalidDataException("The registry key '" + std::string(keyName) + "' is damaged (" +
                               file.string() + "): " + why + ".");
}

std::string ReadWholeFile(std::string_view keyName, const std::filesystem::path& file, bool& exists) {
    exists = false;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported as damage. O_NONBLOCK
    // keeps a FIFO in the file's place from blocking the open. A missing file returns with exists
    // still false.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return {};
        if (err == ELOOP)
            ThrowDamaged(keyName, file, "the values file is a symbolic link");
        ThrowIo("Could not open", file, err);
    }
    // Closes the descriptor on every exit, including each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowIo("Could not inspect", file, errno);
    // Only a regular file is read; a FIFO or device is reported as damage right after the
    // non-blocking open.
    if (!S_ISREG(st.st_mode))
        ThrowDamaged(keyName, file, "the values file is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > MaxValuesFileSize)
        ThrowDamaged(keyName, file, "the values file is larger than 1 MiB");
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowIo("Could not read", file, errno);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked per chunk as well, because the file may have grown since fstat.
        if (text.size() > MaxValuesFileSize)
            ThrowDamaged(keyName, file, "the values file is larger than 1 MiB");
    }
    exists = true;
    return text;
}

template <typename Entry>
std::vector<Entry> Parse(std::string_view keyName, const std::filesystem::path& file, std::string_view text) {
    std::vector<Entry> entries;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++lineNumber;
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            ThrowDamaged(keyName, file, "line " + std::to_string(lineNumber) + " is not terminated");
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (lineNumber == 1) {
            if (line != Header)
                ThrowDamaged(keyName, file, "the header is not \"" + std::string(Header) + "\"");
            continue;
        }
        const std::size_t tab1 = line.find('\t');
        // tab2 is searched for only when a first tab exists, and a third tab is refused:
        // "String\tx\ty" passes, while "String\tx" or a line with four fields fails.
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos)
            ThrowDamaged(keyName, file,
                         "line " + std::to_string(lineNumber) + " is not kind, name and value");
        const std::string_view kind = line.substr(0, tab1);
        Entry entry;
        if (!Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1), entry.Name))
            ThrowDamaged(keyName, file,
                         "line " + std::to_string(lineNumber) + " has a bad escape in its name");
        const std::string_view value = line.substr(tab2 + 1);
        // The kind is compared exactly, so only "String" and "DWord" are accepted.
        if (kind == "String") {
            entry.Value.Kind = RegistryValueKind::String;
            if (!Unescape(value, entry.Value.String))
                ThrowDamaged(keyName, file,
                             "line " + std::to_string(lineNumber) + " has a bad escape in its value");
        } else if (kind == "DWord") {
            entry.Value.Kind = RegistryValueKind::DWord;
            // from_chars takes plain digits only: an empty value, trailing text such as "42 ", or
            // a number outside the field's range is damage.
            const auto res = std::from_chars(value.data(), value.data() + value.size(), entry.Value.DWord);
            if (value.empty() || res.ec != std::errc{} || res.ptr != value.data() + value.size())
                ThrowDamaged(keyName, file, "line " + std::to_string(lineNumber) + " has a bad number");
        } else {
            ThrowDamaged(keyName, file, "line " + std::to_string(lineNumber) + " has an unknown kind");
        }
        // Names that differ only in case count as the same name, which matches the
        // case-insensitive lookups in RegistryKey.
        for (const auto& e : entries)
            if (Text::OrdinalIgnoreCase::Equals(e.Name, entry.Name))
                ThrowDamaged(keyName, file, "the value '" + entry.Name + "' occurs twice");
        entries.push_back(std::move(entry));
    }
    if (lineNumber == 0)
        ThrowDamaged(keyName, file, "the values file is empty");
    return entries;
}

// write may accept fewer bytes than given; the loop drops what was written and retries on EINTR.
void WriteAll(int fd, std::string_view data, const std::filesystem::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowIo("Could not write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Replaces `file` with `contents`: a 0600 temporary file beside it, flushed, then renamed over it.
void ReplaceFile(const std::filesystem::path& file, std::string_view contents) {
    // mkostemp replaces the six X's in place with a unique suffix, so tmpl becomes the temporary
    // file's name. Being in the same folder keeps the later rename within one file system.
    std::string tmpl = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowIo("Could not create a file in", file.parent_path(), errno);
    const std::filesystem::path tmp = tmpl;
    try {
        // The mode is set on the descriptor before any data is written.
        if (::fchmod(fd, 0600) != 0)
            ThrowIo("Could not set the permissions of", tmp, errno);
        WriteAll(fd, contents, tmp);
        // fsync comes before the rename, so the new contents are on disk before the name points at
        // them.
        if (::fsync(fd) != 0)
            ThrowIo("Could not flush", tmp, errno);
        if (::close(fd) != 0)
            ThrowIo("Could not close", tmp, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        // The old file is untouched on any of these failures; the temporary is removed and the
        // exception rethrown.
        throw;
    }
    // rename swaps the file in one step, so a reader sees either the old contents or the new ones,
    // never a mix.
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        ThrowIo("Could not replace", file, err);
    }
}

// HOME is used only when it is an absolute path; otherwise the password entry of the real user id
// is used, likewise only when absolute.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    throw IOException("The current user has no home folder.");
}

} // namespace

// Linear search ignoring case; returns a copy of the value, or nullopt when no name matches.
std::optional<RegistryValue> RegistryKey::GetValue(std::string_view name) const {
    for (const auto& e : m_entries)
        if (Text::OrdinalIgnoreCase::Equals(e.Name, name))
            return e.Value;
    return std::nullopt;
}

std::vector<std::string> RegistryKey::GetValueNames() const {
    std::vector<std::string> names;
    for (const auto& e : m_entries)
        names.push_back(e.Name);
    return names;
}

void RegistryKey::SetValue(std::string_view name, std::string_view value) {
    Store(name, RegistryValue{RegistryValueKind::String, std::string(value), 0});
}

void RegistryKey::SetDWordValue(std::string_view name, std::uint32_t value) {
    Store(name, RegistryValue{RegistryValueKind::DWord, {}, value});
}

void RegistryKey::Store(std::string_view name, RegistryValue value) {
    // Works on a copy so that a failed write leaves m_entries matching the file. An existing name
    // keeps its position and its stored spelling, and a new name is appended.
    auto entries = m_entries;
    bool replaced = false;
    for (auto& e : entries) {
        if (Text::OrdinalIgnoreCase::Equals(e.Name, name)) {
            e.Value = value;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        entries.push_back(Entry{std::string(name), std::move(value)});

    // The whole file is rebuilt from all entries each time, with DWord values as decimal text, in
    // the form Parse accepts.
    std::string text(Header);
    text.push_back('\n');
    for (const auto& e : entries) {
        text += e.Value.Kind == RegistryValueKind::String ? "String\t" : "DWord\t";
        AppendEscaped(text, e.Name);
        text.push_back('\t');
        if (e.Value.Kind == RegistryValueKind::String)
            AppendEscaped(text, e.Value.String);
        else
            text += std::to_string(e.Value.DWord);
        text.push_back('\n');
    }
    ReplaceFile(m_folder / RegistryStore::ValuesFileName, text);
    // m_entries changes only after ReplaceFile has returned, so memory and file agree after both
    // success and failure.
    m_entries = std::move(entries);
}

// XDG_CONFIG_HOME counts only when absolute, else HOME/.config is used. With HOME=/home/u and no
// XDG_CONFIG_HOME, the root is /home/u/.config/Tallowmere/registry.
std::filesystem::path RegistryStore::DefaultRoot() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = std::filesystem::path(HomeFolder()) / ".config";
    return config / "Tallowmere" / "registry";
}

RegistryStore RegistryStore::CurrentUser() {
    return RegistryStore(DefaultRoot());
}

// Each part is encoded separately and appended, so A\b c maps to root/A/b%20c.
std::filesystem::path RegistryStore::KeyFolder(std::string_view keyPath) const {
    auto folder = m_root;
    for (const auto part : SplitKeyPath(keyPath))
        folder /= EncodeComponent(part);
    return folder;
}

// Creates the folders first, then opens the key as OpenSubKey does, so an existing values file is
// read and kept. A folder that is gone again by the time it is opened gives IOException.
RegistryKey RegistryStore::CreateSubKey(std::string_view keyPath) const {
    const auto folder = KeyFolder(keyPath);
    CreateFolders(folder);
    if (auto key = OpenSubKey(keyPath))
        return std::move(*key);
    throw IOException("Could not open the registry key '" + std::string(keyPath) + "'.");
}

std::optional<RegistryKey> RegistryStore::OpenSubKey(std::string_view keyPath) const {
    const auto folder = KeyFolder(keyPath);
    struct stat st {};
    // A missing folder, or a non-folder on the way (ENOTDIR), means the key does not exist; so
    // does a final path that exists but is not a folder.
    if (::stat(folder.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return std::nullopt;
        ThrowIo("Could not inspect", folder, err);
    }
    if (!S_ISDIR(st.st_mode))
        return std::nullopt;
    const auto file = folder / ValuesFileName;
    // A folder without a values file is an existing key with no values.
    bool exists = false;
    const std::string text = ReadWholeFile(keyPath, file, exists);
    std::vector<RegistryKey::Entry> entries;
    if (exists)
        entries = Parse<RegistryKey::Entry>(keyPath, file, text);
    return RegistryKey(std::string(keyPath), folder, std::move(entries));
}

} // namespace Platform::Os
