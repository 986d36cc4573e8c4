import QtQuick
import QtQuick.Controls

// The scroll bar of a guide list: shown whenever the content overflows, so
// no row ever hides under the edge without a cue.
ScrollBar {
    policy: ScrollBar.AlwaysOn
    visible: size < 1
}
