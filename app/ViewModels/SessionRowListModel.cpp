/*
 * Keeps a flat list model of visible session rows in step with each new row list, telling views
 * only what changed. Each slot pairs a Row (entry index and expanded flag) with a row object that
 * is made only on request; texts are read from the shared outline when asked for. Show calls
 * Update when the outline pointer is the one shown (a merge by entry index, or a reset past
 * MaxChangeRuns runs) and Replace for another outline (alike ends kept, the middle reused by
 * position). During both, m_slots holds the placed slots and m_rest from m_restAt holds the
 * unvisited old ones, so Count, SlotAt and EntryAt answer views correctly between begin and end
 * signals; Finish clears that state.
 */
#include "ViewModels/SessionRowListModel.h"

#include <QJSEngine>

#include <algorithm>

namespace Quorvane::ViewModels {

using Core::Yaml::SessionEntry;

namespace {

// Above this many removed and inserted runs, one reset costs a view less than the runs would: a view
// handles each range on its own, against the changes it has collected so far.
constexpr std::size_t MaxChangeRuns = 64;

// Whether two entries look the same in a row: the parent index is not shown.
bool DrawnAlike(const SessionEntry& a, const SessionEntry& b) {
    // Same object first, then every drawn field; entries equal here raise no dataChanged in Place
    // and extend the kept ends in Replace.
    return &a == &b || (a.IsGroup == b.IsGroup && a.Depth == b.Depth && a.Key == b.Key && a.Value == b.Value &&
                        a.Path == b.Path);
}

} // namespace

SessionRowListModel::SessionRowListModel(QObject* parent)
    : QAbstractListModel(parent), m_outline(std::make_shared<const std::vector<SessionEntry>>()) {}

SessionRowListModel::~SessionRowListModel() = default;

QString SessionRowListModel::ShownText(std::string_view text) {
    if (text.size() <= MaxShownBytes)
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // text.size() is above MaxShownBytes here, so text[cut] is in range.
    std::size_t cut = MaxShownBytes;
    // A UTF-8 continuation byte has top bits 10. Stepping back over them drops a character the cut
    // would split: with a 3-byte character at bytes 1023 to 1025, text[1024] is a continuation,
    // cut becomes 1023, and 1023 bytes are kept before the ellipsis.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

int SessionRowListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children in a flat list.
    return parent.isValid() ? 0 : Count();
}

int SessionRowListModel::Count() const {
    // Outside an update m_rest is empty and m_restAt is 0, so this is just the slot count.
    return static_cast<int>(m_slots.size() + (m_rest.size() - m_restAt));
}

const SessionRowListModel::Slot& SessionRowListModel::SlotAt(int index) const {
    const auto at = static_cast<std::size_t>(index);
    // Indices past the placed slots read the unvisited tail: with 3 placed and m_restAt 5, index 4
    // reads m_rest[6].
    return at < m_slots.size() ? m_slots[at] : m_rest[m_restAt + at - m_slots.size()];
}

const SessionEntry& SessionRowListModel::EntryAt(int index) const {
    const auto at = static_cast<std::size_t>(index);
    const Slot& slot = SlotAt(index);
    // Placed slots index the new outline and unvisited ones the outline they were built for, so a
    // view reading mid-update gets each slot's own entry.
    const auto& outline = at < m_slots.size() ? *m_outline : *m_restOutline;
    return outline[static_cast<std::size_t>(slot.Shown.Entry)];
}

QVariant SessionRowListModel::data(const QModelIndex& index, int role) const {
    // Rejects out-of-range rows and child indices.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SessionEntry& entry = EntryAt(index.row());
    switch (role) {
    case RowRole:
        // Asking for this role makes the row object if it does not exist yet.
        return QVariant::fromValue(At(index.row()));
    case Qt::DisplayRole:
    case KeyRole:
        return ShownText(entry.Key);
    case ValueRole:
        return entry.Value ? ShownText(*entry.Value) : QString();
    case PathRole:
        return ShownText(entry.Path);
    case DepthRole:
        return entry.Depth;
    case IsGroupRole:
        return entry.IsGroup;
    case IsExpandedRole:
        // Expansion comes from the slot, not from the entry.
        return SlotAt(index.row()).Shown.IsExpanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionRowListModel::roleNames() const {
    return {{RowRole, "row"},     {KeyRole, "key"},         {ValueRole, "value"},          {PathRole, "path"},
            {DepthRole, "depth"}, {IsGroupRole, "isGroup"}, {IsExpandedRole, "isExpanded"}};
}

SessionRowItem* SessionRowListModel::At(int index) const {
    const Slot& slot = SlotAt(index);
    // Item is mutable in Slot, which lets a const accessor create it.
    if (!slot.Item) {
        // The list becomes the item's QObject parent, which is what owns it.
        auto* self = const_cast<SessionRowListModel*>(this);
        slot.Item = new SessionRowItem(EntryAt(index), slot.Shown.IsExpanded, self);
        // The entry index lets IndexOf find the item by binary search.
        slot.Item->m_entryIndex = slot.Shown.Entry;
        // Handed to QML by RowAt: the list decides when it goes.
        QJSEngine::setObjectOwnership(slot.Item, QJSEngine::CppOwnership);
    }
    return slot.Item;
}

SessionRowItem* SessionRowListModel::RowAt(int index) const {
    // Out-of-range indices give null here, where At has no such check.
    return index >= 0 && index < Count() ? At(index) : nullptr;
}

// Lower-bound search: for entries 2, 5, 9 and entry 5, high drops to 1, low rises to 1, and 1 is
// returned; entry 6 ends at 2, which holds 9, so -1.
int SessionRowListModel::IndexOfEntry(std::int32_t entry) const {
    // Outline order: the positions are sorted by entry.
    int low = 0;
    int high = Count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (SlotAt(mid).Shown.Entry < entry)
            low = mid + 1;
        else
            high = mid;
    }
    return low < Count() && SlotAt(low).Shown.Entry == entry ? low : -1;
}

int SessionRowListModel::IndexOf(const SessionRowItem* row) const {
    if (!row)
        return -1;
    const int at = IndexOfEntry(row->m_entryIndex);
    // Comparing the pointer returns -1 for an item whose position now holds another object.
    return at >= 0 && SlotAt(at).Item == row ? at : -1;
}

// Counts runs of removals and insertions in a merge of both sorted lists. Old 1,2,3,4 against new
// 1,3,5: 2 starts a removal run, 4 a second, 5 an insertion run, giving 3. The walk stops once
// runs passes limit, so at most limit + 1 is returned.
std::size_t SessionRowListModel::ChangeRuns(std::span<const Slot> from, std::span<const Row> to,
                                            std::size_t limit) {
    std::size_t runs = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    int last = 0; // 0 kept, 1 removing, 2 inserting
    while ((i < from.size() || j < to.size()) && runs <= limit) {
        int step;
        if (i < from.size() && j < to.size() && from[i].Shown.Entry == to[j].Entry) {
            step = 0;
            ++i;
            ++j;
        } else if (j == to.size() || (i < from.size() && from[i].Shown.Entry < to[j].Entry)) {
            step = 1;
            ++i;
        } else {
            step = 2;
            ++j;
        }
        // A run starts only when the kind of step changes to removing or inserting.
        if (step != 0 && step != last)
            ++runs;
        last = step;
    }
    return runs;
}

void SessionRowListModel::FlushChanged() {
    if (m_changedFirst < 0)
        return;
    // The pending range is cleared before emitting.
    const int first = std::exchange(m_changedFirst, -1);
    const int last = std::exchange(m_changedLast, -1);
    emit dataChanged(index(first), index(last));
}

void SessionRowListModel::Place(Slot slot, const Row& row, const SessionEntry* was) {
    const SessionEntry& now = (*m_outline)[static_cast<std::size_t>(row.Entry)];
    // Alike needs a previous entry and the same expansion state.
    const bool alike = was && slot.Shown.IsExpanded == row.IsExpanded && DrawnAlike(*was, now);
    slot.Shown = row;
    const int at = static_cast<int>(m_slots.size());
    m_slots.push_back(slot);
    if (!alike) {
        // Consecutive changed rows merge into one range: rows 3 and 4 then 7 emit 3 to 4 and start
        // a new range at 7.
        if (m_changedFirst >= 0 && m_changedLast == at - 1) {
            m_changedLast = at;
        } else {
            FlushChanged();
            m_changedFirst = m_changedLast = at;
        }
    }
    // An existing row object is updated in place rather than replaced.
    if (slot.Item) {
        slot.Item->m_entryIndex = row.Entry;
        slot.Item->SetEntry(now);
        slot.Item->SetIsExpanded(row.IsExpanded);
    }
}

void SessionRowListModel::RemoveRest(std::size_t count, Removed& removed) {
    if (count == 0)
        return;
    // Pending data changes are announced before the structure changes.
    FlushChanged();
    const int first = static_cast<int>(m_slots.size());
    // The removed rows sit right after the placed slots in the combined list.
    beginRemoveRows({}, first, first + static_cast<int>(count) - 1);
    for (std::size_t i = 0; i < count; ++i)
        if (SessionRowItem* item = m_rest[m_restAt + i].Item)
            removed.emplace_back(item);
    // Advancing m_restAt takes the rows out of Count before endRemoveRows.
    m_restAt += count;
    endRemoveRows();
}

void SessionRowListModel::Insert(std::span<const Row> rows) {
    if (rows.empty())
        return;
    FlushChanged();
    const int first = static_cast<int>(m_slots.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const Row& row : rows)
        m_slots.push_back(Slot{row, nullptr});
    endInsertRows();
}

void SessionRowListModel::Finish() {
    FlushChanged();
    // Releases the old slots and the old outline once nothing reads them.
    m_rest = {};
    m_restAt = 0;
    m_restOutline.reset();
}

SessionRowListModel::Removed SessionRowListModel::Show(std::span<const Row> rows, const Outline& outline) {
    // Pointer equality, not content: an equal outline in a new vector goes through Replace.
    return outline == m_outline ? Update(rows) : Replace(rows, outline);
}

SessionRowListModel::Removed SessionRowListModel::Update(std::span<const Row> rows) {
    // Past MaxChangeRuns runs, one reset replaces all the range signals.
    if (ChangeRuns(m_slots, rows, MaxChangeRuns) > MaxChangeRuns)
        return Reset(rows);
    Removed removed;
    m_rest = std::exchange(m_slots, {});
    m_slots.reserve(rows.size());
    m_restAt = 0;
    // The same pointer here, so both halves of the list index one outline.
    m_restOutline = m_outline;
    std::size_t j = 0;
    while (m_restAt < m_rest.size() || j < rows.size()) {
        if (m_restAt < m_rest.size() && j < rows.size() && m_rest[m_restAt].Shown.Entry == rows[j].Entry) {
            const Slot slot = m_rest[m_restAt++];
            // With one outline, was and now are the same entry, so only a change of expansion
            // marks the row changed.
            Place(slot, rows[j], &(*m_outline)[static_cast<std::size_t>(rows[j].Entry)]);
            ++j;
        } else if (j == rows.size() || (m_restAt < m_rest.size() && m_rest[m_restAt].Shown.Entry < rows[j].Entry)) {
            // Removes the whole run of old entries absent from rows at once.
            std::size_t count = 0;
            while (m_restAt + count < m_rest.size() &&
                   (j == rows.size() || m_rest[m_restAt + count].Shown.Entry < rows[j].Entry))
                ++count;
            RemoveRest(count, removed);
        } else {
            // Inserts the whole run of new entries absent from the old slots at once.
            std::size_t count = 0;
            while (j + count < rows.size() &&
                   (m_restAt == m_rest.size() || rows[j + count].Entry < m_rest[m_restAt].Shown.Entry))
                ++count;
            Insert(rows.subspan(j, count));
            j += count;
        }
    }
    Finish();
    return removed;
}

SessionRowListModel::Removed SessionRowListModel::Reset(std::span<const Row> rows) {
    Removed removed;
    beginResetModel();
    std::vector<Slot> placed;
    placed.reserve(rows.size());
    std::vector<std::pair<SessionRowItem*, bool>> kept;
    std::size_t i = 0;
    for (const Row& row : rows) {
        // Old slots whose entry is gone hand their objects to removed.
        while (i < m_slots.size() && m_slots[i].Shown.Entry < row.Entry) {
            if (m_slots[i].Item)
                removed.emplace_back(m_slots[i].Item);
            ++i;
        }
        Slot slot{row, nullptr};
        if (i < m_slots.size() && m_slots[i].Shown.Entry == row.Entry) {
            // A slot with the same entry keeps its object, which still shows the right entry of
            // the unchanged outline.
            slot.Item = m_slots[i++].Item;
            if (slot.Item)
                kept.emplace_back(slot.Item, row.IsExpanded);
        }
        placed.push_back(slot);
    }
    for (; i < m_slots.size(); ++i)
        if (m_slots[i].Item)
            removed.emplace_back(m_slots[i].Item);
    m_slots = std::move(placed);
    endResetModel();
    // Expansion is applied after the reset has ended.
    for (const auto& [item, expanded] : kept)
        item->SetIsExpanded(expanded);
    return removed;
}

SessionRowListModel::Removed SessionRowListModel::Replace(std::span<const Row> rows, Outline outline) {
    Removed removed;
    // previous keeps the old outline alive while was reads from it.
    const Outline previous = std::exchange(m_outline, std::move(outline));
    m_rest = std::exchange(m_slots, {});
    m_slots.reserve(rows.size());
    m_restAt = 0;
    m_restOutline = previous;

    const auto was = [&](std::size_t at) -> const SessionEntry* {
        return &(*previous)[static_cast<std::size_t>(m_rest[at].Shown.Entry)];
    };
    const auto alike = [&](std::size_t from, std::size_t to) {
        return m_rest[from].Shown.IsExpanded == rows[to].IsExpanded &&
               DrawnAlike(*was(from), (*m_outline)[static_cast<std::size_t>(rows[to].Entry)]);
    };
    const std::size_t oldCount = m_rest.size();
    const std::size_t newCount = rows.size();
    const std::size_t shorter = std::min(oldCount, newCount);
    std::size_t prefix = 0;
    while (prefix < shorter && alike(prefix, prefix))
        ++prefix;
    std::size_t suffix = 0;
    // Bounded by shorter - prefix so the two ends never overlap: old 5 rows, new 3, prefix 1,
    // leaves at most 2 for the suffix.
    while (suffix < shorter - prefix && alike(oldCount - 1 - suffix, newCount - 1 - suffix))
        ++suffix;
    const std::size_t oldMiddle = oldCount - prefix - suffix;
    const std::size_t newMiddle = newCount - prefix - suffix;
    // Middle rows up to the shorter middle are reused by position and updated where they differ.
    const std::size_t reused = std::min(oldMiddle, newMiddle);

    // The rows that stay alike and, in the middle, those reused by position.
    for (std::size_t i = 0; i < prefix + reused; ++i) {
        // Read before m_restAt advances, since was uses the current old slot.
        const SessionEntry* before = was(m_restAt);
        const Slot slot = m_rest[m_restAt++];
        Place(slot, rows[i], before);
    }
    // At most one of this removal and the insertion below has a nonzero count.
    RemoveRest(oldMiddle - reused, removed);
    Insert(rows.subspan(prefix + reused, newMiddle - reused));
    // The suffix pairs the last new rows with the remaining old slots.
    for (std::size_t i = newCount - suffix; i < newCount; ++i) {
        const SessionEntry* before = was(m_restAt);
        const Slot slot = m_rest[m_restAt++];
        Place(slot, rows[i], before);
    }
    Finish();
    return removed;
}

} // namespace Quorvane::ViewModels
