#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// Every target starts here: the localised texts and preferences that error paths read come from
// a private temporary home, never the user's own.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(name, home.path().toLocal8Bit().constData(), 1);
    static QCoreApplication app(*argc, *argv);
    return 0;
}
