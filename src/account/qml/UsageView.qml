import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvern.Ui
import Halvern.Account

// The usage pane: the account's balance card when signed in, the top-up link or a sign-in
// hint, and the tokens this data space's conversations used. The figures reload each time
// the pane is shown and from the refresh button.
Item {
    id: page
    objectName: "usagePage"
    property UsageViewModel model: UsageViewModel {}

    Component.onCompleted: page.model.refresh()

    Rectangle { anchors.fill: parent; color: Theme.background }

    component Header: RowLayout {
        property string key
        spacing: 6
        Label {
            text: Tr.t(parent.key, Tr.revision)
            color: Theme.secondaryText
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        InfoPopoverButton {
            title: Tr.t(parent.key, Tr.revision)
            lines: Tr.revision >= 0 ? page.model.detailLines(parent.key + ".detail") : []
            accessibilityLabel: Tr.t(parent.key + ".info", Tr.revision)
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 20
            width: scroller.availableWidth - 40
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 18
                Label {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    text: Tr.t("usage.title", Tr.revision)
                    color: Theme.text
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                ToolButton {
                    objectName: "refreshButton"
                    enabled: !page.model.isRefreshing
                    onClicked: page.model.refresh()
                    contentItem: Icon {
                        implicitWidth: 16
                        implicitHeight: 16
                        symbol: "arrow.triangle.2.circlepath"
                        color: Theme.secondaryText
                    }
                }
            }

            Rectangle {
                id: card
                objectName: "balanceCard"
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                visible: page.model.signedIn
                radius: 20
                color: Theme.brandHeroStart
                implicitHeight: cardColumn.implicitHeight + 40
                Accessible.role: Accessible.StaticText
                Accessible.name: balanceLabel.text + " " + balance.text

                ColumnLayout {
                    id: cardColumn
                    x: 20
                    y: 20
                    width: card.width - 40
                    spacing: 14

                    Label {
                        id: balanceLabel
                        text: Tr.t("usage.balance", Tr.revision)
                        color: Qt.alpha("white", 0.85)
                        font.weight: Font.Medium
                    }
                    Spinner {
                        objectName: "usageSpinner"
                        visible: !page.model.hasUsage
                        running: visible
                        Layout.preferredHeight: 41
                        Layout.preferredWidth: 41
                        color: "white"
                    }
                    AmountText {
                        id: balance
                        objectName: "balanceAmount"
                        visible: page.model.hasUsage
                        quota: page.model.balance
                        display: page.model.quotaDisplay
                        iconSize: 26
                        color: "white"
                        font.pixelSize: 32
                        font.weight: Font.Bold
                    }
                    RowLayout {
                        visible: page.model.hasUsage
                        spacing: 24
                        ColumnLayout {
                            spacing: 2
                            Label {
                                text: Tr.t("usage.used", Tr.revision)
                                color: Qt.alpha("white", 0.8)
                                font.pixelSize: 11
                            }
                            AmountText {
                                objectName: "usedAmount"
                                quota: page.model.usedQuota
                                display: page.model.quotaDisplay
                                iconSize: 14
                                color: "white"
                                font.weight: Font.DemiBold
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Label {
                                text: Tr.t("usage.requests", Tr.revision)
                                color: Qt.alpha("white", 0.8)
                                font.pixelSize: 11
                            }
                            Label {
                                objectName: "requestCount"
                                text: page.model.requestCountText
                                color: "white"
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }

            Header { key: "usage.section.account" }
            Rectangle {
                Layout.fillWidth: true
                radius: 10
                color: Theme.surface
                implicitHeight: 40
                ItemDelegate {
                    objectName: "topUpLink"
                    anchors.fill: parent
                    visible: page.model.signedIn
                    background: null
                    onClicked: page.model.openTopUp()
                    contentItem: RowLayout {
                        spacing: 10
                        Icon {
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            symbol: "plus.circle"
                            color: Theme.accent
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Tr.t("usage.topUp", Tr.revision)
                            color: Theme.accent
                        }
                    }
                }
                Label {
                    objectName: "signInHint"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: Text.AlignVCenter
                    visible: !page.model.signedIn
                    text: Tr.t("usage.signInHint", Tr.revision)
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }

            Header { key: "usage.section.tokens"; Layout.topMargin: 10 }
            Rectangle {
                Layout.fillWidth: true
                radius: 10
                color: Theme.surface
                implicitHeight: tokenColumn.implicitHeight + 12
                ColumnLayout {
                    id: tokenColumn
                    x: 12
                    y: 6
                    width: parent.width - 24
                    spacing: 0
                    Repeater {
                        model: page.model.tokenRows
                        delegate: RowLayout {
                            required property var modelData
                            objectName: "tokenRow_" + modelData.key
                            Layout.fillWidth: true
                            Layout.preferredHeight: 34
                            Label {
                                Layout.fillWidth: true
                                text: modelData.title
                                color: Theme.text
                            }
                            Label {
                                objectName: "tokenValue"
                                text: modelData.value
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 12 }
        }
    }
}
