#include "ViewModels/SessionRowListModel.h"

namespace Quorvane::ViewModels {

int SessionRowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SessionRowListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SessionRowItem* row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case RowRole:
        return QVariant::fromValue(const_cast<SessionRowItem*>(row));
    case Qt::DisplayRole:
    case KeyRole:
        return row->Key();
    case ValueRole:
        return row->Value();
    case PathRole:
        return row->Path();
    case DepthRole:
        return row->Depth();
    case IsGroupRole:
        return row->IsGroup();
    case IsExpandedRole:
        return row->IsExpanded();
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionRowListModel::roleNames() const {
    return {{RowRole, "row"},     {KeyRole, "key"},         {ValueRole, "value"},          {PathRole, "path"},
            {DepthRole, "depth"}, {IsGroupRole, "isGroup"}, {IsExpandedRole, "isExpanded"}};
}

int SessionRowListModel::IndexOf(const SessionRowItem* row) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == row)
            return static_cast<int>(i);
    return -1;
}

void SessionRowListModel::Append(SessionRowItem* row) {
    const int at = Count();
    beginInsertRows({}, at, at);
    row->setParent(this);
    m_rows.push_back(row);
    endInsertRows();
    // Rows are only added and removed at the end, so a row keeps its position for its whole life.
    auto changed = [this, at] { emit dataChanged(index(at), index(at)); };
    connect(row, &SessionRowItem::entryChanged, this, changed);
    connect(row, &SessionRowItem::isExpandedChanged, this, changed);
}

void SessionRowListModel::RemoveLast() {
    if (m_rows.empty())
        return;
    const int at = Count() - 1;
    beginRemoveRows({}, at, at);
    SessionRowItem* row = m_rows.back();
    m_rows.pop_back();
    endRemoveRows();
    delete row;
}

} // namespace Quorvane::ViewModels
