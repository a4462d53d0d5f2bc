#pragma once
// Reads "settings.json" once, at construction, and writes it on every Save.
//
// The file is one JSON object whose member "Theme" holds the theme's number. Reading is strict: member names
// are case-sensitive (a differently spelt member is ignored), other members are ignored, comments and
// trailing commas are errors, so are bytes after the value (a NUL among them), "Theme" must be an integral
// number, and a file holding only null means nothing is stored. A file larger than MaxFileSize is not read,
// nor anything in the file's place that is not a regular file (a FIFO, a device, a folder): it is opened
// without blocking and checked first. A missing file gives the defaults quietly; any other
// failure (a file too large included) gives the defaults and one warning, and leaves the file as it is until
// the next Save. Saving writes a temporary file beside it and renames it
// over the old one, so a failed write never leaves half a file.
#include "Services/ISettingsService.h"

#include "platform/logging/Logger.h"

#include <QByteArray>
#include <QString>

namespace Quorvane::Services {

class SettingsService final : public ISettingsService {
public:
    /// The largest settings file read (1 MiB); the real one holds a dozen bytes.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    explicit SettingsService(Platform::Logging::Logger logger);

    AppSettings Current() const override { return m_current; }
    void Save(const AppSettings& settings) override;

    /// The settings in `bytes` (UTF-8, a byte-order mark allowed); throws JsonException-like errors as
    /// std::runtime_error with the parser's message.
    static AppSettings Parse(const QByteArray& bytes);
    /// The file's text: "{", "  \"Theme\": n", "}" joined by CR LF, no final line break.
    static QByteArray Serialize(const AppSettings& settings);

private:
    AppSettings Load();
    /// The bytes of the file at `path`, which must be a regular file of at most MaxFileSize bytes.
    static QByteArray ReadFile(const QString& path);

    Platform::Logging::Logger m_logger;
    AppSettings m_current;
};

} // namespace Quorvane::Services
