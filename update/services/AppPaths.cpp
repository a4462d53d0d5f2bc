/*
 * Computes an application's data folder, logs folder and registry key path once, at construction,
 * from a per-user data folder found in the environment or the password database.
 */
#include "update/services/AppPaths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace Tallowmere::UpdateClient::Services {
namespace {

std::filesystem::path LocalDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    std::filesystem::path home;
    // A relative or empty variable is ignored; when no source gives a folder, home stays empty and
    // the result is the relative ".local/share".
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home / ".local" / "share";
}

} // namespace

AppPaths::AppPaths(std::string appName) : m_appName(std::move(appName)) {
    const auto data = LocalDataFolder() / "Tallowmere" / m_appName;
    m_dataFolder = data.string();
    m_logsFolder = (data / "logs").string();
    m_registryKeyPath = "Software\\Tallowmere\\" + m_appName;
}

} // namespace Tallowmere::UpdateClient::Services
