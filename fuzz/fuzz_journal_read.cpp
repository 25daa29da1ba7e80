// The journal reader over any file in the journal folder: it never crashes, and whatever it hands
// on names only single path components, the program's own middle names and changes of case.
#include "FuzzSupport.h"

#include "core/journal/RenameJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quillfern;

namespace {

QTemporaryDir* data = nullptr;

bool OneComponent(const QByteArray& name)
{
    return !name.contains('/') && name != "." && name != "..";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    data = new QTemporaryDir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data->path()));
    QDir().mkpath(journal::Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString path = journal::Folder() + QStringLiteral("/change-0000000001.qfj");
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(bytes), qint64(size));
    }
    if (const std::optional<journal::Change> change = journal::Read(path)) {
        FUZZ_CHECK(change->wholeBytes <= change->bytes);
        for (const journal::Entry& e : change->entries) {
            FUZZ_CHECK(OneComponent(e.OldName()) && OneComponent(e.NewName()));
            FUZZ_CHECK(e.TemporaryName().isEmpty() || e.TemporaryName().startsWith(".~QF"));
            if (e.state == journal::Entry::State::Done)
                FUZZ_CHECK(OneComponent(e.FromName()) && OneComponent(e.ToName()));
        }
    }
    // A file set aside is moved out of the folder's way; the next input is written afresh.
    QFile::remove(path + QStringLiteral(".set-aside"));
    return 0;
}
