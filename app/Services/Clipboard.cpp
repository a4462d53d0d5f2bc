/*
 * Wraps the application clipboard and one process-wide notifier that SetText signals after each
 * copy.
 */
#include "Services/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Quorvane::Services {

void Clipboard::SetText(const QString& text) {
    // Without a clipboard (no GUI application) nothing is set and Copied is not emitted.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        emit Notifier().Copied();
    }
}

QString Clipboard::Text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

ClipboardNotifier& Clipboard::Notifier() {
    static ClipboardNotifier notifier;
    return notifier;
}

} // namespace Quorvane::Services
