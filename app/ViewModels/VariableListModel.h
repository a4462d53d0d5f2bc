#pragma once
// The rows of the variables page: a read-only list model over one query result. A new result of the same
// catalogue is announced as the change it is, so that views keep the rows they already show: a new order as
// a layout change, rows that a filter drops or brings back as removals and insertions. Anything else (a new
// catalogue) is a reset. UI thread only.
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

    /// Shows `rows` (pointers into `catalogue`, which the model keeps alive) in place of the current ones:
    /// for the same catalogue as a layout change (same rows, new order) or as removals then insertions (a
    /// subset or superset in the same order), otherwise as one reset.
    void Update(std::shared_ptr<const VariableVector> catalogue, const VariableRows& rows);

private:
    /// The catalogue positions of `rows`' elements mapped to their row, -1 for those not shown.
    std::vector<int> RowsByPosition(const VariableRows& rows) const;
    bool UpdateByRemovingAndInserting(const VariableRows& rows);
    void UpdateByReordering(const VariableRows& rows);

    std::shared_ptr<const VariableVector> m_catalogue = std::make_shared<const VariableVector>();
    VariableRows m_rows;
};

} // namespace Quorvane::ViewModels
