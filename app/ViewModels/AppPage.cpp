/*
 * Maps each page to its enumerator's name; any other value comes back as its number, so a page
 * cast from 5 gives "5".
 */
#include "ViewModels/AppPage.h"

namespace Quorvane::ViewModels {

QString ToString(AppPage page) {
    switch (page) {
    case AppPage::Variables:
        return QStringLiteral("Variables");
    case AppPage::SessionInfo:
        return QStringLiteral("SessionInfo");
    case AppPage::Settings:
        return QStringLiteral("Settings");
    }
    return QString::number(static_cast<int>(page));
}

} // namespace Quorvane::ViewModels
