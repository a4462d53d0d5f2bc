#pragma once
// The base of the view models: property setters that announce "changing", store, run a change hook and
// announce "changed", by the property's name. An announcement also fires the Qt notify signal of the property
// whose name is the announced one with its first letter lowered ("StatusText" → statusText), so QML bindings
// follow the announcements by name; an empty name refreshes every property. UI thread only.
#include <QObject>
#include <QString>

#include <functional>

namespace Quorvane::ViewModels {

class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    /// Announces that `name` is about to change.
    void OnPropertyChanging(const QString& name);
    /// Announces that `name` has changed (and fires its notify signal).
    void OnPropertyChanged(const QString& name);

    /// The setter convention: nothing when `field == value`; otherwise changing, store, `hook`, changed.
    template <typename T, typename Hook>
    bool SetProperty(T& field, const T& value, const QString& name, Hook&& hook) {
        if (field == value)
            return false;
        OnPropertyChanging(name);
        field = value;
        hook();
        OnPropertyChanged(name);
        return true;
    }
    template <typename T> bool SetProperty(T& field, const T& value, const QString& name) {
        return SetProperty(field, value, name, [] {});
    }
};

} // namespace Quorvane::ViewModels
