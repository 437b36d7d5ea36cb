#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace halvern::test {

// Creates the QML component at `url` (a qrc: URL or "Module.Uri/Component") offscreen in a
// window, lets it render a few frames and returns every warning printed meanwhile
// (empty when it loaded cleanly). `properties` are set on the root object at creation.
QStringList loadQmlAndCollectWarnings(const QString &url, const QVariantMap &properties = {});

} // namespace halvern::test
