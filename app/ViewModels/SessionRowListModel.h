#pragma once
// The visible session rows as a list model. A row is a position in the outline (an index into its entries)
// and whether it is expanded; the row's texts are read from the outline when a view asks for them, so a
// row costs a few bytes and no object. A `SessionRowItem` is made for a position only when someone asks for
// it (`At`), and is then kept in step with its row until the row is removed.
//
// The rows are always in outline order (ascending entry indices). `Update` and `Replace` move the list to new
// rows and report only what changed: a removed or inserted range per run of rows that left or arrived, and
// data changes for rows that stayed but are drawn differently. UI thread only.
#include "ViewModels/SessionRowItem.h"

#include "core/yaml/SessionEntry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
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

    using Outline = std::shared_ptr<const std::vector<Core::Yaml::SessionEntry>>;

    /// What one position shows: an index into the outline and whether that entry is expanded.
    struct Row {
        std::int32_t Entry = 0;
        bool IsExpanded = true;
        bool operator==(const Row&) const = default;
    };

    /// Row objects removed by an update. They stay alive until this is dropped, so that a caller can still
    /// compare them with what it holds (the selection) before they are deleted.
    using Removed = std::vector<std::unique_ptr<SessionRowItem>>;

    explicit SessionRowListModel(QObject* parent = nullptr);
    ~SessionRowListModel() override;

    /// What a row draws of a text: the whole text up to MaxShownBytes, else its start (cut at a character)
    /// and "…". A row is one line, so a longer text could never show, and drawing a value of megabytes would
    /// hold the UI thread for seconds; the row's object and the copy commands keep the whole text.
    static QString ShownText(std::string_view text);
    static constexpr std::size_t MaxShownBytes = 1024;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Count() const;
    /// The row object at `index` (0 ≤ index < Count), made on first use.
    SessionRowItem* At(int index) const;
    /// `At`, or null when `index` is out of range; for QML.
    Q_INVOKABLE Quorvane::ViewModels::SessionRowItem* RowAt(int index) const;
    /// The position of `row`, or -1.
    int IndexOf(const SessionRowItem* row) const;
    /// The position that shows the outline's entry `entry`, or -1.
    int IndexOfEntry(std::int32_t entry) const;

    /// Moves to `rows`, which index `outline` in ascending order. For the outline shown now, rows that stay
    /// are kept, each run of rows that leave or arrive is one removal or insertion (a reset when there are
    /// very many runs). For another outline, the rows at both ends that are drawn alike are kept and the rest
    /// reused by position, so that a new version of the text changes only what it changed.
    [[nodiscard]] Removed Show(std::span<const Row> rows, const Outline& outline);

private:
    struct Slot {
        Row Shown;
        mutable SessionRowItem* Item = nullptr; // owned (a child of the list); made by At
    };

    // While an update runs, the list is the slots already placed followed by the old slots not yet visited
    // (from m_restAt on), which still index m_restOutline.
    const Slot& SlotAt(int index) const;
    const Core::Yaml::SessionEntry& EntryAt(int index) const;
    void Place(Slot slot, const Row& row, const Core::Yaml::SessionEntry* was);
    void RemoveRest(std::size_t count, Removed& removed);
    void Insert(std::span<const Row> rows);
    void FlushChanged();
    void Finish();
    static std::size_t ChangeRuns(std::span<const Slot> from, std::span<const Row> to, std::size_t limit);
    Removed Update(std::span<const Row> rows);
    Removed Reset(std::span<const Row> rows);
    Removed Replace(std::span<const Row> rows, Outline outline);

    Outline m_outline;
    std::vector<Slot> m_slots;
    std::vector<Slot> m_rest;
    std::size_t m_restAt = 0;
    Outline m_restOutline;
    int m_changedFirst = -1;
    int m_changedLast = -1;
};

} // namespace Quorvane::ViewModels
