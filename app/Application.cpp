#include "Application.h"

#include "App.h"

namespace Quorvane {

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        App::OnUnhandledException(std::current_exception());
        throw; // not handled: the process ends
    }
}

} // namespace Quorvane
