/*
 * Flat list model whose rows are pointers into a shared catalogue vector. Update picks the least
 * disruptive way to reach the new rows: nothing when they are equal, removals and insertions when
 * the rows both lists keep stay in the same order, a layout change when the same rows come in a
 * new order, and a full reset otherwise or when the catalogue changes. RowsByPosition maps each
 * catalogue index to a row position, and every step relies on it, so each row pointer must point
 * into m_catalogue.
 */
#include "ViewModels/VariableListModel.h"

#include "ViewModels/VariableRef.h"

namespace Quorvane::ViewModels {

int VariableListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant VariableListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& v = *m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(v.Name);
    case TypeDisplayRole:
        return QString::fromStdString(v.TypeDisplay());
    case UnitsRole:
        return QString::fromStdString(v.Units);
    case DescriptionRole:
        return QString::fromStdString(v.Description);
    case VariableRole:
        return QVariant::fromValue(VariableRef{v});
    default:
        return {};
    }
}

QHash<int, QByteArray> VariableListModel::roleNames() const {
    return {{NameRole, "name"},
            {TypeDisplayRole, "typeDisplay"},
            {UnitsRole, "units"},
            {DescriptionRole, "description"},
            {VariableRole, "variable"}};
}

void VariableListModel::Update(std::shared_ptr<const VariableVector> catalogue, const VariableRows& rows) {
    // A null catalogue becomes an empty one, so m_catalogue is never null and RowsByPosition can
    // size its table from it.
    if (!catalogue)
        catalogue = std::make_shared<const VariableVector>();
    if (catalogue == m_catalogue) {
        if (rows == m_rows)
            return;
        if (UpdateByRemovingAndInserting(rows))
            return;
        if (rows.size() == m_rows.size()) {
            // Not a subsequence either way; with the same size it can only be the same rows in a new order.
            std::vector<int> shown = RowsByPosition(rows);
            bool same = true;
            for (const auto* v : m_rows)
                same = same && shown[static_cast<std::size_t>(v - m_catalogue->data())] >= 0;
            if (same)
                return UpdateByReordering(rows);
        }
    }
    beginResetModel();
    m_catalogue = std::move(catalogue);
    m_rows = rows;
    endResetModel();
}

std::vector<int> VariableListModel::RowsByPosition(const VariableRows& rows) const {
    // Indexed by the row's offset in the catalogue; -1 marks a catalogue entry that is not in
    // `rows`.
    std::vector<int> byPosition(m_catalogue->size(), -1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        byPosition[static_cast<std::size_t>(rows[i] - m_catalogue->data())] = static_cast<int>(i);
    return byPosition;
}

bool VariableListModel::UpdateByRemovingAndInserting(const VariableRows& rows) {
    // The rows both lists show must keep their order; otherwise this is not a filter change.
    const std::vector<int> next = RowsByPosition(rows);
    // E.g. old [A,B,C] and new [C,A]: A maps to 1, then C maps to 0, which is below 1, so this
    // returns false and Update falls back.
    int last = -1;
    for (const auto* v : m_rows)
        if (const int at = next[static_cast<std::size_t>(v - m_catalogue->data())]; at >= 0) {
            if (at < last)
                return false;
            last = at;
        }

    // Removals from the end, so that the rows before each run keep their indexes.
    for (int end = static_cast<int>(m_rows.size()); end > 0;) {
        if (next[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(end - 1)] - m_catalogue->data())] >= 0) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 &&
               next[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(first - 1)] - m_catalogue->data())] < 0)
            --first;
        beginRemoveRows({}, first, end - 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
        endRemoveRows();
        end = first;
    }

    // The rows left are the shared ones in the new order, so each run of new rows goes in at its own index.
    const std::vector<int> shown = RowsByPosition(m_rows);
    // Continuing the example, E is not in [A,D], so it goes in at index 2, giving [A,D,E]; each
    // run is inserted whole, and the prefix before i already matches `rows`.
    for (std::size_t i = 0; i < rows.size();) {
        if (shown[static_cast<std::size_t>(rows[i] - m_catalogue->data())] >= 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < rows.size() && shown[static_cast<std::size_t>(rows[end] - m_catalogue->data())] < 0)
            ++end;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(i), rows.begin() + static_cast<std::ptrdiff_t>(i),
                      rows.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        i = end;
    }
    return true;
}

void VariableListModel::UpdateByReordering(const VariableRows& rows) {
    const std::vector<int> next = RowsByPosition(rows);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are read and mapped while m_rows still holds the old order, since the
    // mapping looks up each old row's pointer.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(
            next[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(index.row())] - m_catalogue->data())]));
    m_rows = rows;
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace Quorvane::ViewModels
