/*
 * Emits the by-name change signals and maps each announced name to a Qt property's notify signal,
 * so QML bindings refresh.
 */
#include "ViewModels/ObservableObject.h"

#include <QMetaProperty>

namespace Quorvane::ViewModels {

void ObservableObject::OnPropertyChanging(const QString& name) {
    emit PropertyChanging(name);
}

void ObservableObject::OnPropertyChanged(const QString& name) {
    emit PropertyChanged(name);
    const QMetaObject* meta = metaObject();
    if (name.isEmpty()) {
        // propertyOffset starts at the object's own class, so an empty name fires only the
        // properties declared there, not those of base classes.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (const QMetaProperty p = meta->property(i); p.hasNotifySignal())
                p.notifySignal().invoke(this);
        return;
    }
    QByteArray qmlName = name.toUtf8();
    // The empty name has already returned above, so the first byte exists: "StatusText" looks up
    // statusText.
    qmlName[0] = static_cast<char>(QChar::toLower(static_cast<char32_t>(qmlName[0])));
    const int index = meta->indexOfProperty(qmlName.constData());
    if (index >= 0)
        if (const QMetaProperty p = meta->property(index); p.hasNotifySignal())
            p.notifySignal().invoke(this);
}

} // namespace Quorvane::ViewModels
