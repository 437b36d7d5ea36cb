#pragma once

#include <QFileSelector>
#include <QQmlAbstractUrlInterceptor>

namespace halvern {

// Qt Quick's dialogs pick the look of the controls' style through file selectors ("+Fusion"
// variants of their QML files). Only their files are looked up here: a selector over every URL
// looked each QML file and image up for variants the application does not have, a tenth of
// the start-up.
class DialogFileSelector : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl &url, DataType type) override;

private:
    QFileSelector m_selector;
};

} // namespace halvern
