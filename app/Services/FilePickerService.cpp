#include "Services/FilePickerService.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWindow>

namespace Quorvane::Services {
namespace {

QString DocumentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

} // namespace

void FilePickerService::ConfigureOpen(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(DocumentsFolder());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setNameFilters({QStringLiteral("*.ibt")});
}

void FilePickerService::ConfigureSave(QFileDialog& dialog, const QString& suggestedName,
                                      const QString& typeLabel, const QString& extension) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(DocumentsFolder());
    dialog.setNameFilters({typeLabel + QStringLiteral(" (*") + extension + QLatin1Char(')')});
    dialog.setDefaultSuffix(extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension);
    dialog.selectFile(suggestedName + extension);
}

std::optional<QString> FilePickerService::Show(QFileDialog& dialog) {
    QWindow* owner = m_ownerWindow ? m_ownerWindow() : nullptr;
    if (!owner)
        throw Platform::InvalidOperationException("The main window is not open.");
    dialog.setWindowModality(Qt::WindowModal);
    dialog.winId(); // makes the native window, so it can be kept above the main window
    if (QWindow* handle = dialog.windowHandle())
        handle->setTransientParent(owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
}

std::optional<QString> FilePickerService::PickTelemetryFileAsync() {
    QFileDialog dialog;
    ConfigureOpen(dialog);
    return Show(dialog);
}

std::optional<QString> FilePickerService::PickSaveFileAsync(const QString& suggestedName,
                                                            const QString& typeLabel,
                                                            const QString& extension) {
    QFileDialog dialog;
    ConfigureSave(dialog, suggestedName, typeLabel, extension);
    return Show(dialog);
}

} // namespace Quorvane::Services
