#pragma once
#include <QString>

namespace Quorvane::Services {

/// The system clipboard. UI thread only; needs a QGuiApplication.
class Clipboard {
public:
    /// Makes `text` the clipboard's plain-text content.
    static void SetText(const QString& text);
    static QString Text();
};

} // namespace Quorvane::Services
