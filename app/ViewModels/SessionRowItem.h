#pragma once
// One visible row of the session-info outline. Reused by position when the rows are rebuilt, so only rows
// whose entry or expansion changed announce anything. UI thread only.
#include "ViewModels/ObservableObject.h"

#include "core/yaml/SessionEntry.h"

#include <QtQml/qqmlregistration.h>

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
    void SetEntry(const Core::Yaml::SessionEntry& entry) {
        SetProperty(m_entry, entry, QStringLiteral("Entry"));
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
    Core::Yaml::SessionEntry m_entry;
    bool m_isExpanded;
};

} // namespace Quorvane::ViewModels
