import QtQuick

// An icon glyph. Glyphs are given as the icon font's code points; those this program uses are drawn with
// ordinary characters, since the icon font itself is not available here.
Text {
    id: icon
    property string glyph: ""
    function shown(g: string): string {
        switch (g) {
        case "\uE70D": return "\u25BE" // chevron down
        case "\uE70E": return "\u25B4" // chevron up
        case "\uE76C": return "\u25B8" // chevron right
        default: return g
        }
    }
    text: shown(glyph)
    font.pixelSize: 12
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
