#pragma once
#include <QObject>
#include <QString>

namespace Quorvane::Services {

/// The system clipboard. UI thread only; needs a QGuiApplication.
class Clipboard {
public:
    /// Makes `text` the clipboard's plain-text content, and tells `Notifier()`.
    static void SetText(const QString& text);
    static QString Text();
    /// Announces every text this program put on the clipboard (not those of other programs).
    static class ClipboardNotifier& Notifier();
};

class ClipboardNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void Copied();
};

} // namespace Quorvane::Services
