#pragma once
// The fitted widths of the variables table's type and units columns, shared by its header and every row. One
// instance for the process (`VariablesPageSupport::Columns()`); it outlives every page. UI thread only.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Quorvane::Views {

class VariableColumnWidths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one instance, from VariablesPageSupport")
    Q_PROPERTY(double type READ Type NOTIFY typeChanged)
    Q_PROPERTY(double units READ Units NOTIFY unitsChanged)
public:
    using QObject::QObject;

    /// Pixels; both start at 60.
    double Type() const { return m_type; }
    double Units() const { return m_units; }
    void SetType(double width);
    void SetUnits(double width);

signals:
    void typeChanged();
    void unitsChanged();

private:
    double m_type = 60;
    double m_units = 60;
};

} // namespace Quorvane::Views
