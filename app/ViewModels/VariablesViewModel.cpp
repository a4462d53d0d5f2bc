/*
 * Keeps the variables page's state in step with the telemetry source. Reload swaps in the source's
 * catalogue, and ApplyQuery filters, shapes and sorts it, hands the rows to the list model and
 * restores the selection by name. The filter and shape setters re-run ApplyQuery through their
 * change callbacks, while SortBy and Reload call it directly.
 */
#include "ViewModels/VariablesViewModel.h"

#include "QmlInstance.h"
#include "Services/Clipboard.h"

#include "core/variables/VariableQuery.h"
#include "platform/Exceptions.h"

namespace Quorvane::ViewModels {

using Core::Variables::VariableQuery;
using Core::Variables::VariableShape;
using Core::Variables::VariableSortColumn;

VariablesViewModel::VariablesViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                                       QObject* parent)
    : ObservableObject(parent), m_source(std::move(source)),
      m_dispatcher(Services::DispatcherQueue::ForObject(this)) {
    SetProperty(m_summary, QString(), QStringLiteral("Summary"));
    SetProperty(m_filter, QString(), QStringLiteral("Filter"));
    // A fresh empty vector is never the same pointer as the initial one, so SetVariables gets past
    // its identity check and gives the model the current empty catalogue.
    SetVariables(std::make_shared<const VariableRows>());
    // The handler may run on any thread, so it only posts Reload to the UI thread's queue, one
    // post per event.
    m_subscription = m_source->VariablesChanged.Subscribe(
        [dispatcher = m_dispatcher, this](const Core::Services::ITelemetrySourceService&) {
            dispatcher.TryEnqueue([this] { Reload(); });
        });
    Reload();
}

VariablesViewModel::~VariablesViewModel() {
    // The queue is closed before the handler is dropped, since the work it posts captures `this`.
    m_dispatcher.Close();
    m_source->VariablesChanged.Unsubscribe(m_subscription);
}

VariablesViewModel* VariablesViewModel::create(QQmlEngine*, QJSEngine*) {
    return HostInstanceForQml<VariablesViewModel>();
}

void VariablesViewModel::Reload() {
    Core::Services::VariableList list = m_source->Variables();
    // A null list becomes an empty catalogue, so m_all is never null for the getters that
    // dereference it. The model keeps the previous catalogue until ApplyQuery hands it the new
    // one, which keeps the old rows' pointers valid in between.
    m_all = list ? std::move(list) : std::make_shared<const VariableVector>();
    OnPropertyChanged(QStringLiteral("AllVariables"));
    OnPropertyChanged(QStringLiteral("HasVariables"));
    ApplyQuery();
}

void VariablesViewModel::ApplyQuery() {
    const std::optional<Info> remembered = m_selected;
    VariableQuery query;
    query.SearchText = m_filter.toStdString();
    query.Shape = static_cast<VariableShape>(m_shapeIndex);
    query.SortColumn = m_sortColumn;
    query.Descending = m_sortDescending;
    SetVariables(std::make_shared<const VariableRows>(query.Apply(*m_all)));

    std::optional<Info> reselect;
    // Matches by name only and takes the new catalogue's copy, so a variable whose other fields
    // changed stays selected with its new values; no match clears the selection.
    if (remembered)
        for (const Info* v : *m_variables)
            if (v->Name == remembered->Name) {
                reselect = *v;
                break;
            }
    SetSelectedVariable(reselect);
    UpdateSelectedIndex(); // the same variable may sit in another row now

    const QString total = QString::number(m_all->size());
    // For example, 37 of 120 rows kept gives "37 of 120 variables", and all 120 kept gives "120
    // variables".
    SetProperty(m_summary,
                m_variables->size() == m_all->size()
                    ? total + QStringLiteral(" variables")
                    : QString::number(m_variables->size()) + QStringLiteral(" of ") + total +
                          QStringLiteral(" variables"),
                QStringLiteral("Summary"));
    OnPropertyChanged(QStringLiteral("HasNoMatches"));
}

void VariablesViewModel::SetVariables(std::shared_ptr<const VariableRows> variables) {
    // Checks pointer identity, not content: a new but equal row list still replaces the old one
    // and updates the model.
    if (variables == m_variables)
        return;
    OnPropertyChanging(QStringLiteral("Variables"));
    m_variables = std::move(variables);
    m_model.Update(m_all, *m_variables);
    OnPropertyChanged(QStringLiteral("Variables"));
}

void VariablesViewModel::SetSelectedVariable(const std::optional<Info>& variable) {
    SetProperty(m_selected, variable, QStringLiteral("SelectedVariable"), [this] { UpdateSelectedIndex(); });
}

void VariablesViewModel::UpdateSelectedIndex() {
    int index = -1;
    if (m_selected)
        for (std::size_t i = 0; i < m_variables->size(); ++i)
            if (*(*m_variables)[i] == *m_selected) {
                index = static_cast<int>(i);
                break;
            }
    // Only a real move is announced, so a query that leaves the row where it was emits nothing.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void VariablesViewModel::SetFilter(const QString& filter) {
    SetProperty(m_filter, filter, QStringLiteral("Filter"), [this] { ApplyQuery(); });
}

void VariablesViewModel::SetShapeIndex(int index) {
    SetProperty(m_shapeIndex, index, QStringLiteral("ShapeIndex"), [this] { ApplyQuery(); });
}

void VariablesViewModel::SortBy(const QString& column) {
    // An unknown name throws below, before any property changes.
    VariableSortColumn parsed;
    if (column == QLatin1String("Name"))
        parsed = VariableSortColumn::Name;
    else if (column == QLatin1String("Type"))
        parsed = VariableSortColumn::Type;
    else if (column == QLatin1String("Units"))
        parsed = VariableSortColumn::Units;
    else if (column == QLatin1String("Description"))
        parsed = VariableSortColumn::Description;
    else
        throw Platform::ArgumentException("Requested value '" + column.toStdString() + "' was not found.");
    // Direction is set first because it depends on the old column: with Name ascending,
    // SortBy("Name") gives descending, again gives ascending, and SortBy("Type") gives ascending.
    SetProperty(m_sortDescending, parsed == m_sortColumn && !m_sortDescending,
                QStringLiteral("SortDescending"));
    SetProperty(m_sortColumn, parsed, QStringLiteral("SortColumn"));
    // Neither setter above has a callback, so the query runs once here after both.
    ApplyQuery();
}

void VariablesViewModel::Reveal(const Info& variable) {
    // The text filter still applies, so a variable it excludes is not found and the selection is
    // cleared.
    SetShapeIndex(0);
    std::optional<Info> found;
    for (const Info* v : *m_variables)
        if (v->Name == variable.Name) {
            found = *v;
            break;
        }
    SetSelectedVariable(found);
    if (m_selected)
        emit RevealRequested(VariableRef{*m_selected});
    // Raised whether or not the variable was found.
    emit revealRequested();
}

QString VariablesViewModel::DetailsText(const Info& v) {
    return QString::fromStdString(v.Name + '\t' + v.TypeDisplay() + '\t' + v.Units + '\t' + v.Description);
}

void VariablesViewModel::CopyName(const std::optional<Info>& variable) {
    if (variable)
        CopyText(QString::fromStdString(variable->Name));
}

void VariablesViewModel::CopyDetails(const std::optional<Info>& variable) {
    if (variable)
        CopyText(DetailsText(*variable));
}

void VariablesViewModel::CopyText(const QString& text) {
    Services::Clipboard::SetText(text);
}

std::optional<VariablesViewModel::Info> VariablesViewModel::ToVariable(const QVariant& parameter) {
    // Only an exact VariableRef or TelemetryVariableInfo is taken; anything else, such as a
    // string, gives none and the copy commands do nothing.
    if (parameter.canConvert<VariableRef>() && parameter.metaType() == QMetaType::fromType<VariableRef>())
        return parameter.value<VariableRef>().Info;
    if (parameter.metaType() == QMetaType::fromType<Info>())
        return parameter.value<Info>();
    return std::nullopt;
}

// Each command is made on first read and parented to this object. The parameter is read as text,
// and one that is not a column name makes SortBy throw.
RelayCommand* VariablesViewModel::SortByCommand() {
    if (!m_sortBy)
        m_sortBy = new RelayCommand([this](const QVariant& p) { SortBy(p.toString()); }, {}, this);
    return m_sortBy;
}

RelayCommand* VariablesViewModel::CopyNameCommand() {
    if (!m_copyName)
        m_copyName = new RelayCommand([](const QVariant& p) { CopyName(ToVariable(p)); }, {}, this);
    return m_copyName;
}

RelayCommand* VariablesViewModel::CopyDetailsCommand() {
    if (!m_copyDetails)
        m_copyDetails = new RelayCommand([](const QVariant& p) { CopyDetails(ToVariable(p)); }, {}, this);
    return m_copyDetails;
}

void VariablesViewModel::SelectIndex(int index) {
    // Any out-of-range index, -1 included, clears the selection; SetSelectedVariable's callback
    // then recomputes the row.
    if (index < 0 || static_cast<std::size_t>(index) >= m_variables->size())
        SetSelectedVariable(std::nullopt);
    else
        SetSelectedVariable(*(*m_variables)[static_cast<std::size_t>(index)]);
}

QVariant VariablesViewModel::variableAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_variables->size())
        return {};
    // Wraps a copy of the catalogue entry, so the value stays usable after later reloads.
    return QVariant::fromValue(VariableRef{*(*m_variables)[static_cast<std::size_t>(index)]});
}

} // namespace Quorvane::ViewModels
