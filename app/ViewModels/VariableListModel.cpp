#include "ViewModels/VariableListModel.h"

#include "ViewModels/VariableRef.h"

namespace Quorvane::ViewModels {

int VariableListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows->size());
}

QVariant VariableListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& v = *(*m_rows)[static_cast<std::size_t>(index.row())];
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

void VariableListModel::Reset(std::shared_ptr<const VariableVector> catalogue,
                              std::shared_ptr<const VariableRows> rows) {
    beginResetModel();
    m_catalogue = catalogue ? std::move(catalogue) : std::make_shared<const VariableVector>();
    m_rows = rows ? std::move(rows) : std::make_shared<const VariableRows>();
    endResetModel();
}

} // namespace Quorvane::ViewModels
