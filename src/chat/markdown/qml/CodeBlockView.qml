import QtQuick
import Halvern.Chat
import QtQuick.Controls

// A fenced code block: the language and a copy button over the code. The code is coloured once
// the reply has stopped streaming; long lines scroll sideways and never wrap.
Item {
    id: root

    property string language
    property string code
    property string family
    property real bodySize: 14
    property bool streaming: false
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)
    // The opaque colour the block is drawn over, when it is known. Its tints are then painted as
    // the solid colours they make over it: the same pixels, but a solid fill is a plain copy,
    // while a translucent one is blended line by line and, from about a hundred lines, handed in
    // pieces to Qt's painting threads, at every frame that redraws the block.
    property color backdrop: "transparent"
    readonly property alias copied: copyState.copied

    function over(base, tint) { return base.a >= 1 ? Qt.tint(base, tint) : tint }
    readonly property color bodyFill: over(backdrop, Markdown.withAlpha(textColor, 0.04))
    readonly property color headerFill: over(bodyFill, Markdown.withAlpha(textColor, 0.035))
    readonly property color borderColor: Markdown.withAlpha(textColor, 0.1)

    implicitWidth: Math.max(header.implicitWidth, codeText.implicitWidth)
    implicitHeight: header.height + 1 + scroller.height

    CodeBlockState {
        id: copyState
        code: root.code
    }

    // A streaming block grows by appending to the edit's text; otherwise it is given whole.
    CodeTextFeed {
        id: feed
        target: codeText
        code: root.code
        language: root.language
        streaming: root.streaming
        dark: root.dark
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: root.bodyFill
    }

    Item {
        id: header
        implicitWidth: label.implicitWidth + copyButton.width + 32
        width: root.width
        height: Math.max(copyButton.height, label.implicitHeight) + 4
        // Rounded at the top only: a rounded band whose lower corners fall outside the clip.
        // One shape, so a translucent colour stays even.
        clip: true

        Rectangle {
            width: parent.width
            height: parent.height + radius
            radius: 10
            color: root.headerFill
        }
        // The outline where it passes the header: a few lines, over two tints.
        Outline {
            border.color: root.borderColor
        }

        Text {
            id: label
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, copyButton.x - x - 8)
            text: Markdown.codeLabel(root.language)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Markdown.font("", 11, Font.DemiBold)
            color: Markdown.secondaryColor(root.textColor)
        }

        AbstractButton {
            id: copyButton
            objectName: "copyButton"
            x: parent.width - 12 - width
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32
            implicitHeight: 28
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            Accessible.name: Markdown.copyLabel
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: Markdown.copyLabel
            background: Item {}
            contentItem: Item {
                CopyGlyph {
                    anchors.centerIn: parent
                    checked: copyState.copied
                    color: copyState.copied ? (root.dark ? "#30D158" : "#28A745") : Markdown.secondaryColor(root.textColor)
                }
            }
            onClicked: copyState.copyCode()
        }
    }

    Rectangle {
        y: header.height
        width: root.width
        height: 1
        color: Markdown.withAlpha(root.textColor, 0.1)
        opacity: 0.5
    }

    Flickable {
        id: scroller
        y: header.height + 1
        width: root.width
        height: codeText.height
        contentWidth: codeText.width
        contentHeight: codeText.height
        clip: true
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5

        MarkdownRichText {
            id: codeText
            wrapMode: TextEdit.NoWrap
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            // 12 points below the last line; the layout already adds the line spacing there.
            bottomPadding: 12 - lineSpacing
            lineSpacing: 4
            font: Markdown.monospaceFont(Markdown.codeSize(root.bodySize))
            color: root.textColor
            html: feed.html
        }
    }

    // The outline below the header, over the body's one colour.
    Item {
        y: header.height
        width: root.width
        height: root.height - header.height
        clip: true
        Outline {
            y: -header.height
            border.color: root.over(root.bodyFill, root.borderColor)
        }
    }

    // The block's rounded outline, drawn in two clipped parts.
    component Outline: Rectangle {
        width: root.width
        height: root.height
        radius: 10
        color: "transparent"
        border.width: 1
    }
}
