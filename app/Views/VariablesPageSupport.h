#pragma once
// The code side of the variables page (VariablesPage.qml): the functions its bindings call and the fitting of
// the type and units columns to the catalogue. UI thread only.
#include "Views/VariableColumnWidths.h"

#include "core/models/TelemetryVariableInfo.h"

#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <span>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::Views {

class VariablesPageSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Quorvane::Views::VariableColumnWidths* columns READ ColumnsObject CONSTANT)
    Q_PROPERTY(QString codeFontFamily READ CodeFontFamily CONSTANT)
public:
    using QObject::QObject;

    static VariablesPageSupport* create(QQmlEngine*, QJSEngine*);

    static VariableColumnWidths& Columns();
    VariableColumnWidths* ColumnsObject() const { return &Columns(); }

    /// The font family of code-like text (the type column).
    static QString CodeFontFamily();
    /// The font of the column headers.
    static QFont BodyStrongFont();

    /// Fits `Columns()` to the whole catalogue.
    static void FitColumns(std::span<const Core::Models::TelemetryVariableInfo> variables);
    /// ceil(max(header width + 16, widest distinct non-empty value)) + 4; the header in the header font, the
    /// values in `font` (the default font when none).
    static double Fit(const QString& header, const QStringList& values,
                      const std::optional<QString>& fontFamily);
    /// The width of `text` in the default font, or in `fontFamily`, or in `style` when given.
    static double Measure(const QString& text, const std::optional<QString>& fontFamily,
                          const std::optional<QFont>& style);

    /// Fits `Columns()` to the host's variables page model's catalogue.
    Q_INVOKABLE void FitColumnsToCatalogue();

    /// The sort icon of the header `name`: "" unless it is the sorted column, then U+E70D (descending) or
    /// U+E70E.
    Q_INVOKABLE static QString SortGlyph(int column, bool descending, const QString& name);
    /// Whether an element bound to `value` shows: shown for none and false, hidden for anything else.
    Q_INVOKABLE static bool Collapsed(const QVariant& value);
};

} // namespace Quorvane::Views
