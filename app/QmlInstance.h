#pragma once
// How QML reaches the host's objects: a singleton's create() returns the instance the service container
// holds, owned by C++ for the life of the process.
#include "App.h"

#include <QJSEngine>

namespace Quorvane {

template <typename T> T* HostInstanceForQml() {
    T* instance = App::Services().GetRequiredService<T>().get();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

} // namespace Quorvane
