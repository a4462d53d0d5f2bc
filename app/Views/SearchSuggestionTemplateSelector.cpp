/*
 * Maps a suggestion item to the name of the template that draws it by comparing the item's exact
 * meta type. create hands QML a single function-static instance with C++ ownership, so the engine
 * does not delete it.
 */
#include "Views/SearchSuggestionTemplateSelector.h"

#include "ViewModels/Suggestions.h"

#include <QJSEngine>

namespace Quorvane::Views {

SearchSuggestionTemplateSelector* SearchSuggestionTemplateSelector::create(QQmlEngine*, QJSEngine*) {
    static SearchSuggestionTemplateSelector* instance = new SearchSuggestionTemplateSelector;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QString SearchSuggestionTemplateSelector::SelectTemplateCore(const QVariant& item) {
    using namespace Quorvane::ViewModels;
    const QMetaType type = item.metaType();
    if (type == QMetaType::fromType<SuggestionHeader>())
        return QStringLiteral("Header");
    if (type == QMetaType::fromType<VariableSuggestion>())
        return QStringLiteral("Variable");
    if (type == QMetaType::fromType<SessionSuggestion>())
        return QStringLiteral("Session");
    if (type == QMetaType::fromType<NoResultsSuggestion>())
        return QStringLiteral("NoResults");
    // Other types, including ones derived from these, fall through to the empty name.
    return QString();
}

} // namespace Quorvane::Views
