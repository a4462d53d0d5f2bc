/*
 * Gives the variables page's QML its helpers: one process-wide column-width object, fonts, text
 * measuring and fitting, the sort glyph and a visibility test. FitColumnsToCatalogue reads the
 * host view model's whole catalogue and stores fitted widths for the type column (fixed-pitch
 * font) and the units column.
 */
#include "Views/VariablesPageSupport.h"

#include "QmlInstance.h"
#include "ViewModels/VariablesViewModel.h"

#include "core/variables/VariableSortColumn.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QJSEngine>
#include <QSet>

#include <cmath>

namespace Quorvane::Views {

VariablesPageSupport* VariablesPageSupport::create(QQmlEngine*, QJSEngine*) {
    static VariablesPageSupport* instance = new VariablesPageSupport;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

VariableColumnWidths& VariablesPageSupport::Columns() {
    static VariableColumnWidths* columns = new VariableColumnWidths; // lives as long as the process
    return *columns;
}

QString VariablesPageSupport::CodeFontFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont VariablesPageSupport::BodyStrongFont() {
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

double VariablesPageSupport::Measure(const QString& text, const std::optional<QString>& fontFamily,
                                     const std::optional<QFont>& style) {
    QFont font;
    font.setPixelSize(14);
    // A given style replaces the 14-pixel default entirely, and a given family is set after it, so
    // the family overrides the style's own.
    if (style)
        font = *style;
    if (fontFamily)
        font.setFamily(*fontFamily);
    return QFontMetricsF(font).horizontalAdvance(text);
}

double VariablesPageSupport::Fit(const QString& header, const QStringList& values,
                                 const std::optional<QString>& fontFamily) {
    // Example: a header 30 pixels wide with values 40 and 52.3 wide gives ceil(52.3) + 4 = 57; if
    // every value were narrower than 46, it would give 46 + 4 = 50.
    double w = Measure(header, std::nullopt, BodyStrongFont()) + 16;
    QSet<QString> seen;
    for (const QString& v : values) {
        // Empty texts never widen the column, and a repeated text is measured only once.
        if (v.isEmpty() || seen.contains(v))
            continue;
        seen.insert(v);
        w = std::max(w, Measure(v, fontFamily, std::nullopt));
    }
    return std::ceil(w) + 4;
}

void VariablesPageSupport::FitColumns(std::span<const Core::Models::TelemetryVariableInfo> variables) {
    QStringList types;
    QStringList units;
    types.reserve(static_cast<qsizetype>(variables.size()));
    units.reserve(static_cast<qsizetype>(variables.size()));
    for (const auto& v : variables) {
        types.append(QString::fromStdString(v.TypeDisplay()));
        units.append(QString::fromStdString(v.Units));
    }
    Columns().SetType(Fit(QStringLiteral("Type"), types, CodeFontFamily()));
    Columns().SetUnits(Fit(QStringLiteral("Units"), units, std::nullopt));
}

void VariablesPageSupport::FitColumnsToCatalogue() {
    FitColumns(HostInstanceForQml<ViewModels::VariablesViewModel>()->AllVariables());
}

QString VariablesPageSupport::SortGlyph(int column, bool descending, const QString& name) {
    const QString columnName = QString::fromStdString(
        Core::Variables::ToString(static_cast<Core::Variables::VariableSortColumn>(column)));
    if (columnName != name)
        return QString();
    return descending ? QString(QChar(0xE70D)) : QString(QChar(0xE70E));
}

bool VariablesPageSupport::Collapsed(const QVariant& value) {
    // True for no value or for false, and false for any other value, including a non-bool such as
    // the integer 0.
    if (!value.isValid() || value.isNull())
        return true;
    if (value.metaType() == QMetaType::fromType<bool>())
        return !value.toBool();
    return false;
}

} // namespace Quorvane::Views
