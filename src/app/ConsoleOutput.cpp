/*
 * Writes text to C streams as UTF-8 and formats rename lines; PrintRenames is a rename observer
 * that prints each rename on the output stream and each failure on the error stream, remembering
 * whether the current entry's outcome was printed.
 */
#include "app/ConsoleOutput.h"

namespace quillfern {

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Writes the bytes without a terminator and does not flush; flushing is left to the caller.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

QString RenameLine(const QString& path, const QString& newPath)
{
    return path + QStringLiteral(" \u2192 ") + newPath + u'\n';
}

void PrintRenames::Renamed(const QString& path, const QString& newPath)
{
    Print(out_, RenameLine(path, newPath));
    // Lets Told() report that this entry's outcome has been printed.
    told_ = true;
}

void PrintRenames::Failed(const QString& path, const QString&, const QString& description)
{
    // The intended new path is not printed; only the path and the reason are.
    Print(err_, path + QStringLiteral(": ") + description + u'\n');
    told_ = true;
}

} // namespace quillfern
