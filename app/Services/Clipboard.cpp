#include "Services/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Quorvane::Services {

void Clipboard::SetText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString Clipboard::Text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace Quorvane::Services
