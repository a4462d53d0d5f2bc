#pragma once
// The rows of the variables page: a read-only list model over one query result, replaced whole.
#include "core/models/TelemetryVariableInfo.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace Quorvane::ViewModels {

using VariableVector = std::vector<Core::Models::TelemetryVariableInfo>;
/// A query result: pointers into a catalogue, which must be kept alive beside it.
using VariableRows = std::vector<const Core::Models::TelemetryVariableInfo*>;

class VariableListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by VariablesViewModel")
public:
    enum Role { NameRole = Qt::UserRole + 1, TypeDisplayRole, UnitsRole, DescriptionRole, VariableRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Shows `rows` (pointers into `catalogue`, which the model keeps alive) in place of the current ones, as
    /// one reset.
    void Reset(std::shared_ptr<const VariableVector> catalogue, std::shared_ptr<const VariableRows> rows);

private:
    std::shared_ptr<const VariableVector> m_catalogue = std::make_shared<const VariableVector>();
    std::shared_ptr<const VariableRows> m_rows = std::make_shared<const VariableRows>();
};

} // namespace Quorvane::ViewModels
