#pragma once

#include "agent/skillinstall/GitHubSkillSource.h"
#include "agent/skillinstall/SkillInstaller.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace halvern {

// The install sheet: finds the skills at one source, lets the user tick them, installs the
// ticked ones one after another and reports what failed. Its runs own what they work on and
// reach the sheet through a guarded pointer, so a sheet closed meanwhile is never written to.
class SkillInstallModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the skills pane")
    Q_PROPERTY(QString source READ sourceName CONSTANT)
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    Q_PROPERTY(bool showsInput READ showsInput CONSTANT)
    Q_PROPERTY(QString placeholderKey READ placeholderKey CONSTANT)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QVariantList candidates READ candidateRows NOTIFY candidatesChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString areaText READ areaText NOTIFY messageChanged)
    Q_PROPERTY(bool canLookup READ canLookup NOTIFY inputChanged)
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY candidatesChanged)

public:
    enum class Source { folder, github, index, official };

    SkillInstallModel(Source source, QString folder = {}, QObject *parent = nullptr);

    Source source() const { return m_source; }
    QString sourceName() const;
    // "folder:" + the folder's path, or the source's name.
    QString sourceID() const;
    QString titleKey() const;
    bool showsInput() const { return m_source == Source::github || m_source == Source::index; }
    QString placeholderKey() const;
    QString input() const { return m_input; }
    void setInput(const QString &text);
    const QList<SkillInstaller::Candidate> &candidates() const { return m_candidates; }
    // Maps of "name", "description", "location" and "ticked", in the order found.
    QVariantList candidateRows() const;
    QSet<QString> selected() const { return m_selected; }
    bool isWorking() const { return m_isWorking; }
    QString message() const { return m_message.value_or(QString()); }
    bool hasMessage() const { return m_message.has_value(); }
    // What the candidate area shows when it lists nothing.
    QString areaText() const;
    bool canLookup() const;
    bool canInstall() const { return !m_selected.isEmpty() && !m_isWorking; }

    // Called once whenever an installation run ends, even after the sheet is gone (the pane
    // reloads its list then).
    void setInstallEnded(std::function<void()> callback) { m_installEnded = std::move(callback); }

    // The sheet opened: scans the folder, or looks the official index up.
    Q_INVOKABLE void open();
    // Return in the field or the lookup button; a newer lookup supersedes a running one.
    Q_INVOKABLE void lookup();
    Q_INVOKABLE void setTicked(const QString &location, bool ticked);
    Q_INVOKABLE void install();

signals:
    void inputChanged();
    void candidatesChanged();
    void isWorkingChanged();
    void messageChanged();
    // Every ticked skill installed: the sheet closes.
    void finished();

private:
    struct LookupResult;
    struct InstallReport;
    void setWorking(bool working);
    void setMessage(std::optional<QString> message);
    void finishLookup(const LookupResult &result);
    void finishInstall(const InstallReport &report);

    Source m_source;
    QString m_folder;
    QString m_input;
    QList<SkillInstaller::Candidate> m_candidates;
    QSet<QString> m_selected;
    bool m_isWorking = false;
    std::optional<QString> m_message;
    std::optional<std::pair<SkillInstaller::GitHubRef, QString>> m_gitHub;
    QHash<QString, QStringList> m_indexFiles;
    quint64 m_lookupGeneration = 0;
    std::function<void()> m_installEnded;
};

} // namespace halvern
