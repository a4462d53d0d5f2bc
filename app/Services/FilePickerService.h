#pragma once
// The file dialogs on Qt's file dialog, opened in the documents folder, kept above the main window and drawn in
// its light or dark colours.
#include "Services/IFilePickerService.h"

#include <QStringList>

#include <functional>

class QFileDialog;
class QWindow;

namespace Quorvane::Services {

class FilePickerService final : public IFilePickerService {
public:
    /// `ownerWindow` gives the main window's native window, or null before there is one (the dialogs then
    /// throw InvalidOperationException).
    explicit FilePickerService(std::function<QWindow*()> ownerWindow)
        : m_ownerWindow(std::move(ownerWindow)) {}

    std::optional<QString> PickTelemetryFileAsync() override;
    std::optional<QString> PickSaveFileAsync(const QString& suggestedName, const QString& typeLabel,
                                             const QString& extension) override;

    /// Where both dialogs open: the documents folder, or the home folder while there is none.
    static QString StartFolder();
    /// The dialog settings, apart from showing it; for tests.
    static void ConfigureOpen(QFileDialog& dialog);
    /// Gives the dialog the owner window's colours: dark when the window's QML says `dark`, else light. The
    /// dialog is Qt's own, since a platform dialog would not take them.
    static void ApplyTheme(QFileDialog& dialog, const QWindow* owner);
    static void ConfigureSave(QFileDialog& dialog, const QString& suggestedName, const QString& typeLabel,
                              const QString& extension);

private:
    std::optional<QString> Show(QFileDialog& dialog);

    std::function<QWindow*()> m_ownerWindow;
};

} // namespace Quorvane::Services
