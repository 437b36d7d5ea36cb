#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Whether the pickers show the desktop's own file dialog, chosen before the application
// started (DialogTheme); otherwise they show the app's FileChooserDialog.
class DesktopDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool platformFileDialogs READ platformFileDialogs CONSTANT)
public:
    explicit DesktopDialogs(QObject *parent = nullptr);
    bool platformFileDialogs() const;
};

} // namespace halvern
