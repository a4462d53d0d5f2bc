/*
 * Gives the four suggestion rows their text form, and cuts a session key's highlight to the bytes
 * a row shows by spending one budget on the before, hit and after pieces in that order.
 */
#include "ViewModels/Suggestions.h"

#include "ViewModels/SessionRowListModel.h"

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

Core::Search::TextHighlight SessionSuggestion::Shown(Core::Search::TextHighlight key) {
    // One budget is shared by all three pieces, and the appended ellipsis bytes are not charged
    // against it.
    std::size_t left = SessionRowListModel::MaxShownBytes;
    // Keeps what fits of `piece`; true when it had to be cut.
    const auto keep = [&left](std::string& piece) {
        if (piece.size() <= left) {
            left -= piece.size();
            return false;
        }
        std::size_t cut = left;
        // piece[cut] exists because cut is below the size; bytes of the form 10xxxxxx continue a
        // UTF-8 character, so stepping back over them lands on a first byte and keeps the prefix
        // valid.
        while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        piece.resize(cut);
        piece += "\xE2\x80\xA6";
        left = 0;
        return true;
    };
    // The first piece that overflows is cut and every piece after it is dropped; e.g. if the
    // before piece fits but the hit does not, the hit ends in "…" and the after piece is empty.
    if (keep(key.Before)) {
        key.Hit.clear();
        key.After.clear();
    } else if (keep(key.Hit)) {
        key.After.clear();
    } else {
        keep(key.After);
    }
    return key;
}

QString SessionSuggestion::EntryPath() const {
    return SessionRowListModel::ShownText(Entry.Path);
}

QString SessionSuggestion::ToString() const {
    return QStringLiteral("SessionSuggestion { Entry = ") + Q(Entry.ToString()) + QStringLiteral(", Key = ") +
           Q(Key.ToString()) + QStringLiteral(", Details = ") + Details + QStringLiteral(" }");
}

QString NoResultsSuggestion::ToString() const {
    return QStringLiteral("NoResultsSuggestion { Text = ") + Text + QStringLiteral(" }");
}

} // namespace Quorvane::ViewModels
