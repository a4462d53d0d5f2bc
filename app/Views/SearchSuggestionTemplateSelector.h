#pragma once
// Which item template the search box's suggestion list uses for an item, by the item's exact type.
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::Views {

class SearchSuggestionTemplateSelector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SearchSuggestionTemplateSelector* create(QQmlEngine*, QJSEngine*);

    /// "Header", "Variable", "Session" or "NoResults"; "" (the list's default template) for anything else.
    Q_INVOKABLE static QString SelectTemplateCore(const QVariant& item);
};

} // namespace Quorvane::Views
