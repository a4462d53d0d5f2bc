#pragma once
// The variables page's state: the whole catalogue of the current source, the rows the query keeps (text
// filter from the main window's search, shape, sort), the selection, the summary line and the copy commands.
//
// UI thread only, except that the source's VariablesChanged may arrive on any thread: it only queues one
// Reload on the UI thread per event, without coalescing; Reload reads the source's list when it runs.
#include "Services/DispatcherQueue.h"
#include "ViewModels/ObservableObject.h"
#include "ViewModels/RelayCommand.h"
#include "ViewModels/VariableListModel.h"
#include "ViewModels/VariableRef.h"

#include "core/services/ITelemetrySourceService.h"
#include "core/variables/VariableSortColumn.h"

#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::ViewModels {

class VariablesViewModel : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Quorvane::ViewModels::VariableListModel* variables READ VariablesModel NOTIFY variablesChanged)
    Q_PROPERTY(int variableCount READ VariableCount NOTIFY variablesChanged)
    Q_PROPERTY(int allVariables READ AllVariablesCount NOTIFY allVariablesChanged)
    Q_PROPERTY(bool hasVariables READ HasVariables NOTIFY hasVariablesChanged)
    Q_PROPERTY(bool hasNoMatches READ HasNoMatches NOTIFY hasNoMatchesChanged)
    Q_PROPERTY(QString summary READ Summary NOTIFY summaryChanged)
    Q_PROPERTY(QString filter READ Filter WRITE SetFilter NOTIFY filterChanged)
    Q_PROPERTY(int shapeIndex READ ShapeIndex WRITE SetShapeIndex NOTIFY shapeIndexChanged)
    Q_PROPERTY(int sortColumn READ SortColumnValue NOTIFY sortColumnChanged)
    Q_PROPERTY(bool sortDescending READ SortDescending NOTIFY sortDescendingChanged)
    /// The row of SelectedVariable in Variables, -1 for none; announced whenever the row changes, also when a
    /// sort, filter, shape change or reload moves the same variable to another row.
    Q_PROPERTY(int selectedIndex READ SelectedIndex WRITE SelectIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* sortByCommand READ SortByCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* copyNameCommand READ CopyNameCommand CONSTANT)
    Q_PROPERTY(Quorvane::ViewModels::RelayCommand* copyDetailsCommand READ CopyDetailsCommand CONSTANT)
public:
    using Info = Core::Models::TelemetryVariableInfo;

    explicit VariablesViewModel(std::shared_ptr<Core::Services::ITelemetrySourceService> source,
                                QObject* parent = nullptr);
    ~VariablesViewModel() override;

    /// The host's instance, for QML.
    static VariablesViewModel* create(QQmlEngine*, QJSEngine*);

    const VariableVector& AllVariables() const { return *m_all; }
    bool HasVariables() const { return !m_all->empty(); }
    /// The rows shown: pointers into AllVariables' catalogue, valid until the next Reload.
    const VariableRows& Variables() const { return *m_variables; }
    const std::optional<Info>& SelectedVariable() const { return m_selected; }
    void SetSelectedVariable(const std::optional<Info>& variable);
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& filter);
    int ShapeIndex() const { return m_shapeIndex; }
    void SetShapeIndex(int index);
    Core::Variables::VariableSortColumn SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }
    QString Summary() const { return m_summary; }
    bool HasNoMatches() const { return !m_all->empty() && m_variables->empty(); }

    /// Takes the source's current list and re-applies the query.
    void Reload();
    /// Rebuilds Variables, SelectedVariable (kept by name) and Summary.
    void ApplyQuery();
    /// "Name", "Type", "Units" or "Description" (exactly): the same column toggles the direction, a new
    /// column starts ascending. Any other text throws ArgumentException.
    void SortBy(const QString& column);
    /// Shows all shapes, selects the variable of that name and raises RevealRequested with it when found.
    void Reveal(const Info& variable);
    static void CopyName(const std::optional<Info>& variable);
    static void CopyDetails(const std::optional<Info>& variable);
    /// Name, TypeDisplay, Units, Description joined by tabs, no line end.
    static QString DetailsText(const Info& variable);
    static void CopyText(const QString& text);

    RelayCommand* SortByCommand();
    RelayCommand* CopyNameCommand();
    RelayCommand* CopyDetailsCommand();

    VariableListModel* VariablesModel() { return &m_model; }
    int VariableCount() const { return static_cast<int>(m_variables->size()); }
    int AllVariablesCount() const { return static_cast<int>(m_all->size()); }
    int SortColumnValue() const { return static_cast<int>(m_sortColumn); }
    int SelectedIndex() const { return m_selectedIndex; }
    void SelectIndex(int index);
    /// The variable shown in row `index` (a VariableRef), or an empty value outside the rows.
    Q_INVOKABLE QVariant variableAt(int index) const;

    /// A command parameter as a variable: a VariableRef or a TelemetryVariableInfo, else none.
    static std::optional<Info> ToVariable(const QVariant& parameter);

signals:
    void RevealRequested(const Quorvane::ViewModels::VariableRef& variable);
    /// The same as RevealRequested, under the name QML handlers can use.
    void revealRequested();
    void variablesChanged();
    void hasVariablesChanged();
    void hasNoMatchesChanged();
    void summaryChanged();
    void filterChanged();
    void shapeIndexChanged();
    void sortColumnChanged();
    void sortDescendingChanged();
    void selectedIndexChanged();
    void allVariablesChanged();

private:
    void SetVariables(std::shared_ptr<const VariableRows> variables);
    /// Finds SelectedVariable's row and announces it when it moved.
    void UpdateSelectedIndex();

    std::shared_ptr<Core::Services::ITelemetrySourceService> m_source;
    Services::DispatcherQueue m_dispatcher;
    std::uint64_t m_subscription = 0;
    Core::Services::VariableList m_all = std::make_shared<const VariableVector>();
    std::shared_ptr<const VariableRows> m_variables = std::make_shared<const VariableRows>();
    std::optional<Info> m_selected;
    int m_selectedIndex = -1;
    QString m_filter;
    int m_shapeIndex = 0;
    Core::Variables::VariableSortColumn m_sortColumn = Core::Variables::VariableSortColumn::Name;
    bool m_sortDescending = false;
    QString m_summary;
    VariableListModel m_model;
    RelayCommand* m_sortBy = nullptr;
    RelayCommand* m_copyName = nullptr;
    RelayCommand* m_copyDetails = nullptr;
};

} // namespace Quorvane::ViewModels
