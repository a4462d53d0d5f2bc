/*
 * Setters store a new width and emit its change signal only when it differs exactly from the
 * stored one.
 */
#include "Views/VariableColumnWidths.h"

namespace Quorvane::Views {

void VariableColumnWidths::SetType(double width) {
    if (m_type == width)
        return;
    m_type = width;
    emit typeChanged();
}

void VariableColumnWidths::SetUnits(double width) {
    if (m_units == width)
        return;
    m_units = width;
    emit unitsChanged();
}

} // namespace Quorvane::Views
