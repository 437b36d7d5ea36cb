#pragma once

#include "platform/i18n/AppLanguage.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class UserDefaults;

// The display language page: one row per language in the order given, the stored choice
// ("app_language") checked, the system row with the language "system" stands for right now.
class LanguageSettingsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appLanguage READ appLanguage NOTIFY appLanguageChanged)

public:
    enum Role { CodeRole = Qt::UserRole + 1, TitleRole, IsSystemRole, IsCheckedRole, DetailRole };

    static constexpr const char *languageKey = "app_language";

    // Every language, in declared order, over the process-wide preferences.
    explicit LanguageSettingsModel(QObject *parent = nullptr);
    LanguageSettingsModel(UserDefaults &defaults, QList<AppLanguage> options, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The stored choice as written (default "system"); it may name no language at all.
    QString appLanguage() const;
    // The native name of the language "system" resolves to; empty when it names none.
    static QString systemDetail();

    // Writes the row's raw value, also when it is the one already stored.
    Q_INVOKABLE void choose(int row);

signals:
    void appLanguageChanged();

private:
    UserDefaults &m_defaults;
    QList<AppLanguage> m_options;
};

} // namespace halvern
