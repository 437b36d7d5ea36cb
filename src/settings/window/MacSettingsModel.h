#pragma once

#include "settings/window/MacSettingsPane.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace halvern {

class AppUpdater;
class ModelContext;
class UserDefaults;

// The settings window: the selected pane, which follows "mac.settings.tab" live (the stored text
// is never rewritten unless the user picks a row), the sidebar search over the pane titles and
// the labels of their settings in the display language, and the view-models of the panes over the current data space.
class MacSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Raw value of the pane shown: the stored one when it names a pane exactly, else "general".
    Q_PROPERTY(QString selectedPane READ selectedPane NOTIFY selectionChanged)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Visible groups in order: { group, header, panes: [{ pane, title, symbol }] }.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    // Whether the search leaves no pane, so the sidebar says so instead of going blank.
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY sectionsChanged)

public:
    using ContextSupplier = std::function<std::shared_ptr<ModelContext>()>;

    // The standard preferences and the current data space of the process.
    explicit MacSettingsModel(QObject *parent = nullptr);
    MacSettingsModel(UserDefaults &defaults, ContextSupplier context, AppUpdater &updater,
                     QObject *parent = nullptr);

    QString selectedPane() const;
    QString detailTitle() const;
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QVariantList sections() const;
    bool showsNoResults() const;

    // Stores the row's raw value; a text that names no pane stores nothing.
    Q_INVOKABLE void select(const QString &pane);

    // The panes' view-models, made when a pane is shown, owned by the caller (QML).
    Q_INVOKABLE QObject *makeGeneralModel() const;
    Q_INVOKABLE QObject *makeProviderListModel() const;
    Q_INVOKABLE QObject *makeMCPModel() const;
    Q_INVOKABLE QObject *makeSkillsModel() const;

signals:
    void selectionChanged();
    void queryChanged();
    void sectionsChanged();

private:
    void onDefaultChanged(const QString &key);
    void onLanguageChanged();

    UserDefaults &m_defaults;
    ContextSupplier m_context;
    AppUpdater &m_updater;
    QString m_query;
};

} // namespace halvern
