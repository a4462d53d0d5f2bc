#include "Services/SettingsService.h"

#include "Services/AppPaths.h"

#include "platform/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <stdexcept>

namespace Quorvane::Services {

SettingsService::SettingsService(Platform::Logging::Logger logger)
    : m_logger(std::move(logger)), m_current(Load()) {}

AppSettings SettingsService::Parse(const QByteArray& bytes) {
    std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // nlohmann's parser refuses comments and trailing commas unless asked to accept them.
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    if (json.is_null())
        return AppSettings{};
    if (!json.is_object())
        throw std::runtime_error("The JSON value could not be converted to AppSettings.");
    AppSettings settings;
    if (const auto it = json.find("Theme"); it != json.end()) {
        if (!it->is_number_integer())
            throw std::runtime_error("The JSON value could not be converted to ElementTheme. Path: $.Theme");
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
    return QByteArrayLiteral("{\r\n  \"Theme\": ") + QByteArray::number(static_cast<int>(settings.Theme)) +
           QByteArrayLiteral("\r\n}");
}

AppSettings SettingsService::Load() {
    const QString path = AppPaths::SettingsFile();
    try {
        if (!QFileInfo::exists(path))
            return AppSettings{};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Could not open the file: " + file.errorString()).toStdString());
        // The size of the open file (fstat), then a bounded read: a file that grows meanwhile, or one that
        // reports no size, still costs no more than the limit.
        const auto tooLarge = [] {
            return Platform::IOException("The file is larger than " + std::to_string(MaxFileSize) +
                                         " bytes.");
        };
        if (file.size() > MaxFileSize)
            throw tooLarge();
        const QByteArray bytes = file.read(MaxFileSize + 1);
        if (bytes.size() > MaxFileSize)
            throw tooLarge();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(("Could not read the file: " + file.errorString()).toStdString());
        return Parse(bytes);
    } catch (...) {
        m_logger.LogWarning(std::current_exception(), "could not read settings from {File}",
                            path.toStdString());
        return AppSettings{};
    }
}

void SettingsService::Save(const AppSettings& settings) {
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
