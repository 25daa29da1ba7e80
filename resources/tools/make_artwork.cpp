// Draws the program's pointer files and icon images at build time.
// Usage: quillfern_artwork <program folder> <icon folder> <icon size>...
#include "ui/Artwork.h"
#include "ui/PointerFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

using namespace quillfern;

namespace {

// Fails when the file cannot be opened or fewer bytes are written than given, naming the path on
// stderr.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Both folders are required; the icon sizes may be none, and then only the program folder's
    // files are drawn.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: quillfern_artwork <program folder> <icon folder> <size>...\n");
        return 2;
    }
    const QString programFolder = args[1];
    const QString iconFolder = args[2];
    if (!QDir().mkpath(programFolder) || !QDir().mkpath(iconFolder))
        return 1;

    bool ok = WriteFile(programFolder + QStringLiteral("/HAND-M.CUR"), EncodePointerFile(DrawHandPointer(), HandPointerHotspot, true));
    // WriteFile is called before "&& ok", so every later file is still tried after an earlier
    // failure.
    ok = WriteFile(programFolder + QStringLiteral("/drag.ico"), EncodePointerFile(DrawDragPointer(), {16, 16}, false)) && ok;
    // The arrow's subfolder must exist before save, which does not create it.
    QDir().mkpath(programFolder + QStringLiteral("/x"));
    const QString arrow = programFolder + QStringLiteral("/x/down-arrow.png");
    if (!DrawSkinArrow().save(arrow, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arrow));
        ok = false;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        const QString png = iconFolder + QStringLiteral("/quillfern-%1.png").arg(size);
        // toInt gives 0 for text that is not a number, so "abc" is reported as quillfern-0.png
        // without drawing.
        if (size <= 0 || !DrawAppIcon(size).save(png, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
            ok = false;
        }
    }
    // 0 only when every file was written; bad usage returned 2 above.
    return ok ? 0 : 1;
}
