#pragma once
// The four kinds of row in the search box's suggestion list. Immutable values with equality over all members
// and a text form ("SuggestionHeader { Title = Variables, Count = 1 result, HasDivider = False }"). QML reads
// them as gadgets.
#include "core/models/TelemetryVariableInfo.h"
#include "core/search/TextHighlight.h"
#include "core/yaml/SessionEntry.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Quorvane::ViewModels {

struct SuggestionHeader final {
    Q_GADGET
    QML_VALUE_TYPE(suggestionHeader)
    Q_PROPERTY(QString title MEMBER Title CONSTANT)
    Q_PROPERTY(QString count MEMBER Count CONSTANT)
    Q_PROPERTY(bool hasDivider MEMBER HasDivider CONSTANT)
public:
    QString Title;
    QString Count;
    bool HasDivider = false;

    bool operator==(const SuggestionHeader&) const = default;
    QString ToString() const;
};

struct VariableSuggestion final {
    Q_GADGET
    QML_VALUE_TYPE(variableSuggestion)
    Q_PROPERTY(QString variableName READ VariableName CONSTANT)
    Q_PROPERTY(QString nameBefore READ NameBefore CONSTANT)
    Q_PROPERTY(QString nameHit READ NameHit CONSTANT)
    Q_PROPERTY(QString nameAfter READ NameAfter CONSTANT)
    Q_PROPERTY(QString details MEMBER Details CONSTANT)
public:
    Core::Models::TelemetryVariableInfo Variable;
    Core::Search::TextHighlight Name;
    QString Details;

    QString VariableName() const { return QString::fromStdString(Variable.Name); }
    QString NameBefore() const { return QString::fromStdString(Name.Before); }
    QString NameHit() const { return QString::fromStdString(Name.Hit); }
    QString NameAfter() const { return QString::fromStdString(Name.After); }

    bool operator==(const VariableSuggestion&) const = default;
    QString ToString() const;
};

struct SessionSuggestion final {
    Q_GADGET
    QML_VALUE_TYPE(sessionSuggestion)
    Q_PROPERTY(QString entryPath READ EntryPath CONSTANT)
    Q_PROPERTY(QString keyBefore READ KeyBefore CONSTANT)
    Q_PROPERTY(QString keyHit READ KeyHit CONSTANT)
    Q_PROPERTY(QString keyAfter READ KeyAfter CONSTANT)
    Q_PROPERTY(QString details MEMBER Details CONSTANT)
public:
    Core::Yaml::SessionEntry Entry;
    /// The key's highlight, as `Shown` cuts it.
    Core::Search::TextHighlight Key;
    QString Details;

    /// `key` as a row draws it: the first SessionRowListModel::MaxShownBytes of the key at most, cut at a
    /// character and marked with "…", as the outline's rows cut their texts; the hit is kept where it fits.
    static Core::Search::TextHighlight Shown(Core::Search::TextHighlight key);

    /// The entry's path as a row names it: cut as the outline's rows cut it.
    QString EntryPath() const;
    QString KeyBefore() const { return QString::fromStdString(Key.Before); }
    QString KeyHit() const { return QString::fromStdString(Key.Hit); }
    QString KeyAfter() const { return QString::fromStdString(Key.After); }

    bool operator==(const SessionSuggestion&) const = default;
    QString ToString() const;
};

struct NoResultsSuggestion final {
    Q_GADGET
    QML_VALUE_TYPE(noResultsSuggestion)
    Q_PROPERTY(QString text MEMBER Text CONSTANT)
public:
    QString Text;

    bool operator==(const NoResultsSuggestion&) const = default;
    QString ToString() const;
};

} // namespace Quorvane::ViewModels
