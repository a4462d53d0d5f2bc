/*
 * Builds the per-user paths from one cached root: Root computes it on first call under a mutex and
 * keeps it, Logs and SettingsFile join onto it, and SetRootForTests replaces or clears the cached
 * value.
 */
#include "Services/AppPaths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace Quorvane::Services {
namespace {

QMutex g_mutex;
QString g_root; // guarded by g_mutex; empty until first use

// cleanPath collapses the doubled slash when `a` already ends in one.
QString Join(const QString& a, const QString& b) {
    return QDir::cleanPath(a + QLatin1Char('/') + b);
}

} // namespace

QString AppPaths::LocalApplicationData() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the home folder is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return Join(QDir::homePath(), QStringLiteral(".local/share"));
}

QString AppPaths::Root() {
    QMutexLocker lock(&g_mutex);
    if (g_root.isEmpty())
        g_root = Join(Join(LocalApplicationData(), QStringLiteral("Tallowmere")), QStringLiteral("Quorvane"));
    return g_root;
}

QString AppPaths::Logs() {
    return Join(Root(), QStringLiteral("logs"));
}

QString AppPaths::SettingsFile() {
    return Join(Root(), QStringLiteral("settings.json"));
}

void AppPaths::SetRootForTests(const QString& root) {
    QMutexLocker lock(&g_mutex);
    g_root = root.isEmpty() ? QString() : QDir::cleanPath(root);
}

} // namespace Quorvane::Services
