#pragma once

#include "media/studio/StudioViewModel.h"
#include "providers/GenerationCatalog.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class LibraryModel;

// What the studio screen wires around its studio: the title while it is on screen, the prompt
// focus it drops when hidden, the prompt handed over from the detail screen, the picker for a
// reference slot, upload failures shown in the alert, the records beside and under the form,
// and the detail sheet. The screen only binds to it. Main thread only.
class StudioScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "image" or "video"; set once by the main window.
    Q_PROPERTY(QString kind READ kindRaw WRITE setKindRaw NOTIFY kindChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(halvern::StudioViewModel *studio READ studio CONSTANT)
    // The window title this studio gives: empty while another destination shows.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool isPromptFocused READ isPromptFocused WRITE setPromptFocused NOTIFY isPromptFocusedChanged)

    // The form's make-up for the chosen series and mode.
    Q_PROPERTY(QVariantList seriesOptions READ seriesOptions NOTIFY formShapeChanged)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions NOTIFY formShapeChanged)
    Q_PROPERTY(bool showsModePicker READ showsModePicker NOTIFY formShapeChanged)
    Q_PROPERTY(bool hasMode READ hasMode NOTIFY formShapeChanged)
    Q_PROPERTY(bool showsPromptSection READ showsPromptSection NOTIFY formShapeChanged)
    Q_PROPERTY(bool showsBasicSection READ showsBasicSection NOTIFY formShapeChanged)
    Q_PROPERTY(bool showsAdvancedSection READ showsAdvancedSection NOTIFY formShapeChanged)
    // One entry per reference slot of the mode: field, title (empty for the generic header),
    // isRequired, maxItems, isUploading and images ({id, thumbnail} with a data URL or "").
    Q_PROPERTY(QVariantList referenceSlots READ referenceSlots NOTIFY referenceSlotsChanged)

    Q_PROPERTY(bool showingPicker READ showingPicker NOTIFY pickerChanged)
    // How many of the picked files the chosen slot takes.
    Q_PROPERTY(int pickerLimit READ pickerLimit NOTIFY pickerChanged)

    // The newest records of this kind: a few under the form, more in the results pane.
    Q_PROPERTY(QVariantList recentItems READ recentItems NOTIFY itemsChanged)
    Q_PROPERTY(QVariantList resultItems READ resultItems NOTIFY itemsChanged)

    // The alert's text, or undefined while no alert shows.
    Q_PROPERTY(QVariant alertMessage READ alertMessage NOTIFY alertMessageChanged)

public:
    static constexpr int recentImageCount = 4;
    static constexpr int recentVideoCount = 2;
    static constexpr int resultImageCount = 48;
    static constexpr int resultVideoCount = 24;

    explicit StudioScreenModel(QObject *parent = nullptr);
    ~StudioScreenModel() override;

    QString kindRaw() const { return m_studio->kindRaw(); }
    void setKindRaw(const QString &kind);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    StudioViewModel *studio() const { return m_studio; }
    QString title() const;
    bool isPromptFocused() const { return m_isPromptFocused; }
    void setPromptFocused(bool focused);

    QVariantList seriesOptions() const;
    QVariantList modeOptions() const;
    bool showsModePicker() const;
    bool hasMode() const { return m_studio->selectedMode().has_value(); }
    bool showsPromptSection() const;
    bool showsBasicSection() const;
    bool showsAdvancedSection() const;
    QVariantList referenceSlots() const;

    bool showingPicker() const { return m_showingPicker; }
    std::optional<CorvinaGeneration::ReferenceSlot> pickerSlot() const { return m_pickerSlot; }
    int pickerLimit() const;
    // A reference slot's add tile: the picker opens for that slot.
    Q_INVOKABLE void requestPicker(const QString &field);
    // The picker closed with these files (none when cancelled): the slot takes as many as it
    // allows, uploaded one after the other.
    Q_INVOKABLE void takePickedFiles(const QList<QUrl> &files);
    Q_INVOKABLE void removeReference(const QString &id, const QString &field);

    QList<GeneratedMediaRecord *> recentRecords() const;
    QList<GeneratedMediaRecord *> resultRecords() const;
    QVariantList recentItems() const;
    QVariantList resultItems() const;
    // A thumbnail's click: the detail sheet opens on that record.
    Q_INVOKABLE void openItem(QObject *record);
    Q_INVOKABLE void closeDetail();

    QVariant alertMessage() const;
    // The alert closed in any way: the same failure may show again later.
    Q_INVOKABLE void dismissAlert();

signals:
    void kindChanged();
    void isActiveChanged();
    void titleChanged();
    void isPromptFocusedChanged();
    void formShapeChanged();
    void referenceSlotsChanged();
    void pickerChanged();
    void itemsChanged();
    void alertMessageChanged();

private:
    void takeHandedOffPrompt();
    void routeUploadFailure();
    void setShowingPicker(bool showing);
    QList<GeneratedMediaRecord *> newest(int limit) const;

    StudioViewModel *m_studio;
    LibraryModel *m_media;
    bool m_isActive = false;
    bool m_isPromptFocused = false;
    bool m_showingPicker = false;
    std::optional<CorvinaGeneration::ReferenceSlot> m_pickerSlot;
};

} // namespace halvern
