#pragma once
// A telemetry variable as QML sees it: a value that a row hands to a command and that views read fields of.
#include "core/models/TelemetryVariableInfo.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Quorvane::ViewModels {

struct VariableRef {
    Q_GADGET
    QML_VALUE_TYPE(variableRef)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString typeDisplay READ typeDisplay CONSTANT)
    Q_PROPERTY(QString units READ units CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
public:
    Core::Models::TelemetryVariableInfo Info;

    QString name() const { return QString::fromStdString(Info.Name); }
    QString typeDisplay() const { return QString::fromStdString(Info.TypeDisplay()); }
    QString units() const { return QString::fromStdString(Info.Units); }
    QString description() const { return QString::fromStdString(Info.Description); }

    bool operator==(const VariableRef&) const = default;
};

} // namespace Quorvane::ViewModels
