/*
 * Loads and saves the application settings as a small JSON file. The constructor reads the file
 * once through Load, which reads the bytes with ReadFile and turns them into AppSettings with
 * Parse; Current then returns that copy. Save replaces the copy first and then writes Serialize's
 * text through a QSaveFile. Load and Save both turn every failure into one logged warning instead
 * of an exception, so callers never see a throw from them.
 */
#include "Services/SettingsService.h"

#include "Services/AppPaths.h"

#include "platform/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane::Services {

// m_logger is declared before m_current, so it is ready when Load, which may log, runs in this
// initializer list.
SettingsService::SettingsService(Platform::Logging::Logger logger)
    : m_logger(std::move(logger)), m_current(Load()) {}

AppSettings SettingsService::Parse(const QByteArray& bytes) {
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // A UTF-8 byte-order mark is skipped, so a file saved by an editor that adds one still parses.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The parser takes a NUL for the end of its input, so whatever follows one would go unread; JSON allows
    // none anywhere.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        throw std::runtime_error("The file holds a NUL byte at offset " + std::to_string(nul) + ".");
    // nlohmann's parser refuses comments and trailing commas unless asked to accept them.
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    // A file holding only null yields the defaults; any other non-object value, such as an array
    // or a number, is an error.
    if (json.is_null())
        return AppSettings{};
    if (!json.is_object())
        throw std::runtime_error("The JSON value could not be converted to AppSettings.");
    AppSettings settings;
    if (const auto it = json.find("Theme"); it != json.end()) {
        if (!it->is_number_integer())
            throw std::runtime_error("The JSON value could not be converted to ElementTheme. Path: $.Theme");
        // Range check before narrowing: 4294967296 is integral but above the int maximum and
        // throws, while -1 goes through the signed branch and passes.
        const bool fits =
            it->is_number_unsigned()
                ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                : it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                      it->get<std::int64_t>() <= std::numeric_limits<int>::max();
        if (!fits)
            throw std::runtime_error("The JSON value could not be converted to ElementTheme. Path: $.Theme");
        const auto value = it->get<std::int64_t>();
        settings.Theme = static_cast<ElementTheme>(static_cast<int>(value));
    }
    return settings;
}

QByteArray SettingsService::Serialize(const AppSettings& settings) {
    // A Theme of 2 gives the three lines "{", "  "Theme": 2" and "}" joined by CR LF.
    return QByteArrayLiteral("{\r\n  \"Theme\": ") + QByteArray::number(static_cast<int>(settings.Theme)) +
           QByteArrayLiteral("\r\n}");
}

namespace {

// Closes a descriptor however the read ends.
struct Descriptor {
    int Fd;
    ~Descriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Reads errno when it is called, so it must follow the failing call directly, before anything else
// can change errno.
std::runtime_error Errno(const char* what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

QByteArray SettingsService::ReadFile(const QString& path) {
    // Opened without blocking, so a FIFO or a device in the file's place cannot stop the start-up here, and
    // refused unless it is a regular file.
    const QByteArray name = QFile::encodeName(path);
    Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.Fd < 0)
        throw Errno("Could not open the file");
    struct stat info {};
    if (::fstat(file.Fd, &info) != 0)
        throw Errno("Could not read the file");
    if (!S_ISREG(info.st_mode))
        throw Platform::IOException("'" + path.toStdString() + "' is not a regular file.");
    // The size of the open file, then a bounded read: a file that grows meanwhile still costs no more than
    // the limit.
    const auto tooLarge = [] {
        return Platform::IOException("The file is larger than " + std::to_string(MaxFileSize) + " bytes.");
    };
    if (info.st_size > MaxFileSize)
        throw tooLarge();
    // One byte more than the limit is asked for, so a file that grew past MaxFileSize after fstat
    // is still caught: for a file now 1 MiB + 5 bytes, the loop stops at 1 MiB + 1 and the check
    // below throws.
    QByteArray bytes(MaxFileSize + 1, Qt::Uninitialized);
    qsizetype read = 0;
    while (read < bytes.size()) {
        const ssize_t n = ::read(file.Fd, bytes.data() + read, static_cast<std::size_t>(bytes.size() - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Errno("Could not read the file");
        if (n == 0)
            break;
        read += n;
    }
    if (read > MaxFileSize)
        throw tooLarge();
    bytes.truncate(read);
    return bytes;
}

AppSettings SettingsService::Load() {
    const QString path = AppPaths::SettingsFile();
    try {
        // A missing file returns the defaults without a warning; any throw from ReadFile or Parse
        // lands in the catch below.
        if (!QFileInfo::exists(path))
            return AppSettings{};
        return Parse(ReadFile(path));
    } catch (...) {
        m_logger.LogWarning(std::current_exception(), "could not read settings from {File}",
                            path.toStdString());
        return AppSettings{};
    }
}

void SettingsService::Save(const AppSettings& settings) {
    // The in-memory copy changes first, so Current returns the new settings even when writing the
    // file fails below.
    m_current = settings;
    const QString path = AppPaths::SettingsFile();
    try {
        if (!QDir().mkpath(AppPaths::Root()))
            throw std::runtime_error(("Could not create the folder " + AppPaths::Root()).toStdString());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(("Could not open the file: " + file.errorString()).toStdString());
        const QByteArray text = Serialize(settings);
        if (file.write(text) != text.size() || !file.commit())
            throw std::runtime_error(("Could not write the file: " + file.errorString()).toStdString());
    } catch (...) {
        m_logger.LogWarning(std::current_exception(), "could not save settings to {File}",
                            path.toStdString());
    }
}

} // namespace Quorvane::Services
