// The sample loader over any stored value: it adds only paths that exist, never one twice, and
// nothing escapes its handler.
#include "FuzzSupport.h"

#include "core/intake/SampleList.h"
#include "core/Settings.h"
#include "support/Doubles.h"
#include "ui/ListView.h"
#include "window/MainWindow.h"
#include "window/Samples.h"
#include "window/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct World {
    QTemporaryDir settings, install, data;
    TestServices doubles;
    std::unique_ptr<MainWindow> form;
    QStringList existing;
};

World* world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    world = new World;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, world->settings.path());
    // The samples are copied into the user's data folder on first use: keep that one temporary.
    qputenv("XDG_DATA_HOME", QFile::encodeName(world->data.path()));
    QDir().mkpath(world->install.path() + QStringLiteral("/Samples"));
    for (const char* name : {"One.txt", "two words.TXT", "a|b.txt"}) {
        const QString path = world->install.path() + QStringLiteral("/Samples/") + QString::fromUtf8(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            world->existing << path;
    }
    world->form = std::make_unique<MainWindow>(world->doubles.services, world->install.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half the inputs are stored as they are, half as a scrambled list built from their pieces,
    // so that real paths are reached as well as garbage.
    QString stored;
    if (size > 0 && data[0] % 2 == 0) {
        stored = QString::fromLatin1(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    } else {
        QStringList parts;
        for (size_t i = 1; i < size; ++i)
            parts << (data[i] % 4 < 3 ? world->existing.value(data[i] % 3) : QStringLiteral("/nowhere/x"));
        stored = ScrambleText(parts.join(u'|'), SampleListKey());
    }
    UserSettings().Save(SettingsKey::Snapshot, stored);

    ListView& list = world->form->FileView();
    list.Items().Clear();
    world->doubles.dialogs.Clear();
    world->form->LoadSamples();
    // Only the question may show: an error box means a failure reached the handler's trap.
    for (const DialogRecord& box : world->doubles.dialogs.MessageBoxes())
        FUZZ_CHECK(box.text == SamplesQuestion);
    QStringList seen;
    for (int i = 1; i <= list.Items().Count(); ++i) {
        const QString path = list.Items().Text(i);
        FUZZ_CHECK(QFile::exists(path));
        FUZZ_CHECK(!seen.contains(path));
        seen << path;
    }
    return 0;
}
