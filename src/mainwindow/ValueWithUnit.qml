import QtQuick
import Parlino.MainWindow

// A figure followed by its unit, on one baseline.
Item {
    id: pair
    property string value
    property string unit
    property real valueSize: 32
    property real unitSize: 13
    property real spacing: 4
    implicitWidth: valueText.implicitWidth + spacing + unitText.implicitWidth
    implicitHeight: valueText.implicitHeight

    TextLabel {
        id: valueText
        objectName: "value"
        text: pair.value
        size: pair.valueSize
        font.weight: Font.Bold
        width: Math.min(implicitWidth, pair.width - pair.spacing - unitText.implicitWidth)
        elide: Text.ElideRight
    }
    TextLabel {
        id: unitText
        objectName: "unit"
        x: valueText.width + pair.spacing
        anchors.baseline: valueText.baseline
        text: pair.unit
        size: pair.unitSize
        font.weight: Font.Medium
        color: Theme.mwSecondary
    }
}
