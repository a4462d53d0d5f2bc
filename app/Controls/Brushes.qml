pragma Singleton
import QtQuick

// The system fill brushes the window's indicators name by key, in light and dark.
QtObject {
    function brush(key: string, dark: bool): color {
        switch (key) {
        case "SystemFillColorSuccessBrush": return dark ? "#6ccb5f" : "#0f7b0f"
        case "SystemFillColorCautionBrush": return dark ? "#fce100" : "#9d5d00"
        case "SystemFillColorCriticalBrush": return dark ? "#ff99a4" : "#c42b1c"
        case "SystemFillColorAttentionBrush": return dark ? "#60cdff" : "#005fb8"
        default: return dark ? "#9d9d9d" : "#8a8a8a"
        }
    }
}
