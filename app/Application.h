#pragma once
// The Qt application object: a QApplication (the file dialogs are widgets) whose event delivery hands an
// exception that escapes an event handler to App::OnUnhandledException before letting it end the process.
#include <QApplication>

namespace Quorvane {

class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Quorvane
