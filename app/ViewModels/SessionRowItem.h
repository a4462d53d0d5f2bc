#pragma once
// One visible row of the session-info outline, as an object: what the selection, the reveal request and the
// row commands carry. The row list makes it on first use of its position and keeps it in step with the row
// (entry and expansion, each announced when it changes) until the row is removed. UI thread only.
#include "ViewModels/ObservableObject.h"

#include "core/yaml/SessionEntry.h"

#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace Quorvane::ViewModels {

class SessionRowItem : public ObservableObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SessionInfoViewModel")
    Q_PROPERTY(QString key READ Key NOTIFY entryChanged)
    Q_PROPERTY(QString value READ Value NOTIFY entryChanged)
    Q_PROPERTY(QString path READ Path NOTIFY entryChanged)
    Q_PROPERTY(int depth READ Depth NOTIFY entryChanged)
    Q_PROPERTY(bool isGroup READ IsGroup NOTIFY entryChanged)
    Q_PROPERTY(bool isExpanded READ IsExpanded NOTIFY isExpandedChanged)
public:
    SessionRowItem(Core::Yaml::SessionEntry entry, bool isExpanded, QObject* parent = nullptr)
        : ObservableObject(parent), m_entry(std::move(entry)), m_isExpanded(isExpanded) {}

    const Core::Yaml::SessionEntry& Entry() const { return m_entry; }
    /// Announces "Entry" (and entryChanged) when `entry` differs in any member.
    void SetEntry(const Core::Yaml::SessionEntry& entry) {
        if (SetProperty(m_entry, entry, QStringLiteral("Entry")))
            emit entryChanged();
    }
    bool IsExpanded() const { return m_isExpanded; }
    void SetIsExpanded(bool expanded) { SetProperty(m_isExpanded, expanded, QStringLiteral("IsExpanded")); }

    QString Key() const { return QString::fromStdString(m_entry.Key); }
    QString Value() const { return m_entry.Value ? QString::fromStdString(*m_entry.Value) : QString(); }
    QString Path() const { return QString::fromStdString(m_entry.Path); }
    int Depth() const { return m_entry.Depth; }
    bool IsGroup() const { return m_entry.IsGroup; }

signals:
    void entryChanged();
    void isExpandedChanged();

private:
    friend class SessionRowListModel;

    Core::Yaml::SessionEntry m_entry;
    bool m_isExpanded;
    /// The position of the row's entry in the outline it was made from (kept by the row list).
    std::int32_t m_entryIndex = -1;
};

} // namespace Quorvane::ViewModels
