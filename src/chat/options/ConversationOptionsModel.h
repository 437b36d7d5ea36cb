#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ChatView;
class ConversationRecord;
class ModelContext;
class PersonaRecord;

// The conversation options sheet: its rows are the stored personas, oldest first, following the
// store; picking one writes its prompt into the conversation's system prompt, which the sheet
// also edits as free text. Edits go straight into the record (there is no cancel) and are saved
// when the sheet closes, so they survive without a later send. Main thread only.
class ConversationOptionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, DetailsRole, IsSelectedRole };

    explicit ConversationOptionsModel(QObject *parent = nullptr);
    // Saves edits the sheet made and nobody saved yet (the screen went away with it open).
    ~ConversationOptionsModel() override;

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);
    // The same without a screen: the conversation and the context that holds it.
    void setConversation(std::shared_ptr<ModelContext> context, ConversationRecord *conversation);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_personas.size()); }
    PersonaRecord *personaAt(int row) const;

    QString systemPrompt() const;
    void setSystemPrompt(const QString &text);
    // A persona is selected exactly when its prompt equals the system prompt, as exact text.
    bool isSelected(const PersonaRecord &persona) const;
    // The selected persona's row empties the system prompt; any other writes its prompt over
    // whatever the system prompt held.
    Q_INVOKABLE void applyPersona(int row);
    // The sheet's only button (and its closing by Escape): saves the edits, lowers the flag.
    Q_INVOKABLE void close();
    // Fetches the personas again; the store's saves and rollbacks call it.
    void reload();

signals:
    void viewChanged();
    void systemPromptChanged();
    void countChanged();

private slots:
    void onPersonaChanged();

private:
    void attach(std::shared_ptr<ModelContext> context, ConversationRecord *conversation);
    void watch(PersonaRecord *persona);
    void selectionChanged();
    bool canEdit() const;
    void saveEdits();

    QPointer<ChatView> m_view;
    std::shared_ptr<ModelContext> m_context;
    QPointer<ConversationRecord> m_conversation;
    QList<QPointer<PersonaRecord>> m_personas;
    bool m_unsavedEdits = false;
};

} // namespace halvern
