import QtQuick

// Shows its content only while the form stands alone: the nearest ancestor that carries
// `studioIsSplit` (the split layout's form column) says whether the results stand beside it.
Item {
    id: wrapper

    default property alias content: holder.data
    readonly property bool isSplit: splitOf(parent)
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    function splitOf(item) {
        for (let node = item; node; node = node.parent)
            if (node.studioIsSplit !== undefined)
                return node.studioIsSplit
        return false
    }

    implicitHeight: isSplit || !contentItem ? 0 : contentItem.implicitHeight
    Item {
        id: holder
        width: wrapper.width
        height: wrapper.height
        visible: !wrapper.isSplit
    }
}
