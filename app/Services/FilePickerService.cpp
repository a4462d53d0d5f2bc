/*
 * Runs Qt's file dialogs for opening a telemetry file and for choosing a save path. Each public
 * pick configures a fresh dialog on the stack, then Show themes it from the owner window, makes it
 * modal and transient to that window, runs it, and turns the choice into an absolute native path.
 */
#include "Services/FilePickerService.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWindow>

namespace Quorvane::Services {
namespace {

} // namespace

QString FilePickerService::StartFolder() {
    // A fresh account may have no documents folder yet; a dialog given a missing folder would open in the
    // working directory ("/" from a launcher).
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

namespace {

// A fixed dark palette: the disabled state of the three text roles reuses the placeholder grey,
// and the highlight and visited-link colours are darker shades of the link colour.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x20, 0x20, 0x20), base(0x2b, 0x2b, 0x2b), text(0xff, 0xff, 0xff),
        disabled(0x78, 0x78, 0x78), button(0x2d, 0x2d, 0x2d), accent(0x60, 0xcd, 0xff);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent.darker(160));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.darker(120));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

void FilePickerService::ApplyTheme(QFileDialog& dialog, const QWindow* owner) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const bool dark = owner && owner->property("dark").toBool();
    // The light case uses the style's standard palette rather than the application's.
    dialog.setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
}

void FilePickerService::ConfigureOpen(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets the user choose only one file that already exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(StartFolder());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    // Only .ibt files are listed; there is no all-files filter to switch to.
    dialog.setNameFilters({QStringLiteral("*.ibt")});
}

void FilePickerService::ConfigureSave(QFileDialog& dialog, const QString& suggestedName,
                                      const QString& typeLabel, const QString& extension) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(StartFolder());
    // With typeLabel "CSV file" and extension ".csv", the filter is "CSV file (*.csv)", the
    // default suffix is "csv" (the dialog adds the dot itself) and the preselected name is
    // suggestedName + ".csv".
    dialog.setNameFilters({typeLabel + QStringLiteral(" (*") + extension + QLatin1Char(')')});
    dialog.setDefaultSuffix(extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension);
    dialog.selectFile(suggestedName + extension);
}

std::optional<QString> FilePickerService::Show(QFileDialog& dialog) {
    // Both a missing owner function and a null owner throw, so a dialog never opens without its
    // owner.
    QWindow* owner = m_ownerWindow ? m_ownerWindow() : nullptr;
    if (!owner)
        throw Platform::InvalidOperationException("The main window is not open.");
    ApplyTheme(dialog, owner);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.winId(); // makes the native window, so it can be kept above the main window
    if (QWindow* handle = dialog.windowHandle())
        handle->setTransientParent(owner);
    // exec blocks in the dialog's own event loop; a cancel or an empty selection gives none rather
    // than an error.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The first selected file is made absolute and takes the platform's separators.
    return QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
}

// Each call builds its own dialog, so no choice or setting carries over between calls.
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
