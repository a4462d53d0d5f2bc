#pragma once
// The observable collection of visible session rows: rows are edited in place, appended and removed at the
// end, and each row's own changes are reported as data changes of its position. Owns its rows. UI thread
// only.
#include "ViewModels/SessionRowItem.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Quorvane::ViewModels {

class SessionRowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by SessionInfoViewModel")
public:
    enum Role {
        RowRole = Qt::UserRole + 1,
        KeyRole,
        ValueRole,
        PathRole,
        DepthRole,
        IsGroupRole,
        IsExpandedRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const { return static_cast<int>(m_rows.size()); }
    SessionRowItem* At(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    /// The position of `row`, or -1.
    int IndexOf(const SessionRowItem* row) const;
    void Append(SessionRowItem* row);
    void RemoveLast();

private:
    std::vector<SessionRowItem*> m_rows;
};

} // namespace Quorvane::ViewModels
