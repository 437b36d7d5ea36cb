import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Settings

// The privacy policy, read-only, in the display language of the moment it opened. Links go
// through the model: anchors scroll, our other pages load here, only web and mail addresses leave.
Rectangle {
    id: page
    objectName: "privacyPolicyPage"
    // The public web version; without it the toolbar link is left out.
    property url webURL
    property PrivacyPolicyModel model: PrivacyPolicyModel { webURL: page.webURL }
    readonly property real baseSize: Qt.application.font.pointSize

    color: Theme.background
    implicitWidth: 640
    implicitHeight: 720

    Connections {
        target: page.model
        function onScrollRequested(anchor) {
            const position = page.model.anchorPosition(policyText.textDocument, anchor)
            flick.contentY = position < 0 ? 0
                : Math.max(0, Math.min(policyText.positionToRectangle(position).y,
                                       flick.contentHeight - flick.height))
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 8
            Label {
                objectName: "pageTitle"
                Layout.fillWidth: true
                text: page.model.title
                font.pointSize: page.baseSize * 1.4
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "webLink"
                visible: page.model.hasWebURL
                Accessible.name: Tr.t("settings.privacy.web", Tr.revision)
                ToolTip.visible: hovered
                ToolTip.text: page.model.webURL
                onClicked: page.model.openWebVersion()
                contentItem: Icon {
                    implicitWidth: 18
                    implicitHeight: 18
                    symbol: "safari"
                    color: Theme.accent
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Flickable {
            id: flick
            objectName: "policyFlick"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: policyText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            TextEdit {
                id: policyText
                objectName: "policyText"
                width: flick.width
                leftPadding: 24
                rightPadding: 24
                topPadding: 16
                bottomPadding: 24
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                baseUrl: page.model.baseUrl
                text: page.model.html
                color: Theme.text
                onLinkActivated: link => page.model.activateLink(link)
                onTextChanged: flick.contentY = 0

                HoverHandler {
                    cursorShape: policyText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
        }
    }
}
