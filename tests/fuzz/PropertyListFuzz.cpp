#include "FuzzSupport.h"

#include "model/spaces/PropertyListDepth.h"
#include "model/spaces/PropertyListImport.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>

using namespace halvern;

// An old preferences file (XML or binary property list): the depth scan ends on every input
// without recursion, and the import of whatever it lets through reads, stores and reads back
// without a crash, its preferences file staying readable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = halvern::fuzz::bytes(data, size);
    const bool within = propertyListDepthWithin(bytes);
    const QString list = QDir::temp().filePath(QStringLiteral("halvern-fuzz-preferences.plist"));
    const QString stored = QDir::temp().filePath(QStringLiteral("halvern-fuzz-preferences.json"));
    QFile::remove(stored);
    {
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    UserDefaults defaults(stored);
    const bool imported = importPropertyListDefaults(list, defaults);
    if (imported && !within)
        halvern::fuzz::broken("a list past the depth bound was imported");
    const QStringList keys = defaults.keys();
    if (UserDefaults(stored).keys() != keys)
        halvern::fuzz::broken("the preferences did not read back whole");
    return 0;
}
