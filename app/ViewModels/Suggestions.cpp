#include "ViewModels/Suggestions.h"

namespace Quorvane::ViewModels {
namespace {

QString Bool(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QString SuggestionHeader::ToString() const {
    return QStringLiteral("SuggestionHeader { Title = ") + Title + QStringLiteral(", Count = ") + Count +
           QStringLiteral(", HasDivider = ") + Bool(HasDivider) + QStringLiteral(" }");
}

QString VariableSuggestion::ToString() const {
    return QStringLiteral("VariableSuggestion { Variable = ") + Q(Variable.ToString()) +
           QStringLiteral(", Name = ") + Q(Name.ToString()) + QStringLiteral(", Details = ") + Details +
           QStringLiteral(" }");
}

QString SessionSuggestion::ToString() const {
    return QStringLiteral("SessionSuggestion { Entry = ") + Q(Entry.ToString()) + QStringLiteral(", Key = ") +
           Q(Key.ToString()) + QStringLiteral(", Details = ") + Details + QStringLiteral(" }");
}

QString NoResultsSuggestion::ToString() const {
    return QStringLiteral("NoResultsSuggestion { Text = ") + Text + QStringLiteral(" }");
}

} // namespace Quorvane::ViewModels
