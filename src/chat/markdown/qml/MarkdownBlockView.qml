import QtQuick
import Halvern.Chat

// One block of a message, drawn by the view of its kind.
Item {
    id: view

    property string kind: "paragraph"
    // The block's fields as the document model gives them.
    property var block: ({})
    property string family
    property real bodySize: 14
    property color textColor: palette.windowText
    property bool dark: Markdown.isDark(palette.window)
    property bool streaming: false
    // Space above the block, inside the view.
    property real topPadding: 0

    implicitHeight: topPadding + (loader.item ? loader.item.implicitHeight : 0)

    Loader {
        id: loader
        y: view.topPadding
        width: view.width
        sourceComponent: {
            switch (view.kind) {
            case "code": return codeView
            case "table": return tableView
            case "rule": return ruleView
            default: return inlineView
            }
        }
    }

    // Paragraphs, headings, list items and quotes: one item each.
    Component {
        id: inlineView
        MarkdownInlineBlock {
            kind: view.kind
            text: view.block.text || ""
            level: view.block.level || 1
            marker: view.block.marker || ""
            leadingPadding: view.block.leadingPadding || 0
            family: view.family
            bodySize: view.bodySize
            textColor: view.textColor
            dark: view.dark
            selectionColor: palette.highlight
            selectedTextColor: palette.highlightedText
            Accessible.role: Accessible.StaticText
            Accessible.name: plainText
        }
    }
    Component {
        id: codeView
        CodeBlockView {
            language: view.block.language || ""
            code: view.block.code || ""
            family: view.family
            bodySize: view.bodySize
            streaming: view.streaming
            textColor: view.textColor
            dark: view.dark
        }
    }
    Component {
        id: tableView
        MarkdownTableView {
            table: view.block.table || ({ columns: 1, cells: [] })
            family: view.family
            bodySize: view.bodySize
            textColor: view.textColor
            dark: view.dark
        }
    }
    Component {
        id: ruleView
        MarkdownRuleView {
            textColor: view.textColor
        }
    }
}
