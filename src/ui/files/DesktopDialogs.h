#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Whether the pickers show the desktop's own file dialog, chosen before the application
// started (DialogTheme); otherwise they show the app's FileChooserDialog. And where they open.
class DesktopDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool platformFileDialogs READ platformFileDialogs CONSTANT)
public:
    explicit DesktopDialogs(QObject *parent = nullptr);
    bool platformFileDialogs() const;
    // Where a picker opens: `wanted` when it is a folder that exists (a fresh home may have no
    // Pictures), else the home folder.
    Q_INVOKABLE QUrl startFolder(const QUrl &wanted) const;
};

} // namespace halvern
