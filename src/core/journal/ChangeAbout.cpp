/*
 * Keeps one maker per process (a source and a random session token) and, when a change's journal
 * opens, writes a small key=value note for that change number into a History folder beside the
 * journal folder. AboutChange reads a note back into About, and SourceOf, MadeHere, MakerRunning,
 * WhereFrom and WhatOf build on that reading. Together they tell whether a change came from this
 * window, another live process or an earlier one. MakerRunning matches both pid and start time, so
 * a reused pid is not taken for the maker. SetMaker should run before notes are written; otherwise
 * MakerSession makes a token lazily under the default Window source. CommonFolder, ShortenToCommon
 * and ShortFolder work on folder paths byte by byte.
 */
#include "core/journal/ChangeAbout.h"

#include "core/fs/JournalFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace quillfern::journal {

namespace {

// The one maker of this process, reached by every function here through Current().
struct Maker {
    Source source = Source::Window;
    QString session;
    QString nextWhat;
};

Maker& Current()
{
    static Maker maker;
    return maker;
}

QString NewToken()
{
    // A random 64-bit number in lower-case hex: up to 16 digits, without leading zeros.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

// Beside the journals, not among them: a note must never take the room a journal needs, nor be
// taken for one.
QString NotesFolder()
{
    return QFileInfo(Folder()).path() + QStringLiteral("/History");
}

QString NoteFile(quint64 number)
{
    // Number 42 gives "change-0000000042.about": ten digits, zero-padded.
    return NotesFolder() + QStringLiteral("/change-%1.about").arg(number, 10, 10, QChar(u'0'));
}

// Field 22 of /proc/<pid>/stat: when the process started.
quint64 StartOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last ')'. mid(close + 2) starts at field 3, so index 19 is field 22.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

} // namespace

void SetMaker(Source source)
{
    Current().source = source;
    Current().session = NewToken();
}

QString MakerSession()
{
    if (Current().session.isEmpty())
        Current().session = NewToken();
    return Current().session;
}

void SetNextWhat(const QString& what)
{
    Current().nextWhat = what;
}

QString CaseWords(std::optional<CaseMode> mode, NameScope scope)
{
    if (!mode)
        return {};
    QString words = CaseModes[int(*mode)].phrase;
    if (scope != NameScope::Whole)
        words += QStringLiteral(" (") + NameScopes[int(scope)].optionText.toLower() + u')';
    return words;
}

void NoteOpened(quint64 number, ChangeKind kind, quint64 inverts)
{
    // An undo or redo takes its words from the note of the change it inverts, or none when that
    // note is gone.
    QString what = Current().nextWhat;
    if (kind != ChangeKind::Run) {
        const std::optional<About> turned = AboutChange(inverts);
        what = turned ? turned->what : QString();
    }
    QDir().mkpath(NotesFolder());
    QFile f(NoteFile(number));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return; // without a note the change is taken as made elsewhere: an undo asks first
    const qint64 pid = journalfiles::ThisProcess();
    QString text;
    text += QStringLiteral("source=") + (Current().source == Source::CommandLine ? QStringLiteral("command line") : QStringLiteral("window")) + u'\n';
    text += QStringLiteral("session=") + MakerSession() + u'\n';
    text += QStringLiteral("pid=%1\n").arg(pid);
    text += QStringLiteral("start=%1\n").arg(StartOf(pid));
    text += QStringLiteral("made=%1\n").arg(QDateTime::currentMSecsSinceEpoch());
    // Newlines become spaces so the text stays on its one line and cannot pass as another key.
    text += QStringLiteral("what=") + QString(what).replace(u'\n', u' ') + u'\n';
    f.write(text.toUtf8());
}

std::optional<About> AboutChange(quint64 number)
{
    QFile f(NoteFile(number));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first 4096 bytes are read; any line beyond them is ignored.
    const QByteArray bytes = f.read(4096);
    About about;
    bool haveSource = false;
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("source")) {
            // The last source line decides; a note with no recognised source is refused whole.
            haveSource = value == QLatin1String("window") || value == QLatin1String("command line");
            about.source = value == QLatin1String("command line") ? Source::CommandLine : Source::Window;
        } else if (key == QLatin1String("session")) {
            about.session = value;
        } else if (key == QLatin1String("pid")) {
            about.pid = value.toLongLong();
        } else if (key == QLatin1String("start")) {
            about.processStart = value.toULongLong();
        } else if (key == QLatin1String("made")) {
            about.madeMs = value.toLongLong();
        } else if (key == QLatin1String("what")) {
            about.what = value;
        }
    }
    if (!haveSource)
        return std::nullopt;
    return about;
}

void ForgetAbout(quint64 number)
{
    QFile::remove(NoteFile(number));
}

Source SourceOf(quint64 number)
{
    const std::optional<About> about = AboutChange(number);
    return about ? about->source : Source::Window;
}

bool MadeHere(const std::optional<About>& about)
{
    // An empty session never matches, and the source must match too.
    return about && !about->session.isEmpty() && about->session == MakerSession() && about->source == Current().source;
}

bool MakerRunning(const About& about)
{
    if (about.pid <= 0)
        return false;
    if (!journalfiles::ProcessExists(about.pid))
        return false;
    // A start of 0 means it could not be read when the note was written, so the maker counts as
    // not running.
    return about.processStart != 0 && StartOf(about.pid) == about.processStart;
}

QString WhereFrom(const std::optional<About>& about)
{
    if (!about)
        return QStringLiteral("an earlier session");
    if (about->source == Source::CommandLine)
        return QStringLiteral("the command line");
    if (MadeHere(about))
        return QStringLiteral("this window");
    // With no note, or with a maker no longer running, the change counts as from an earlier
    // session.
    return MakerRunning(*about) ? QStringLiteral("another window") : QStringLiteral("an earlier session");
}

QString WhatOf(const std::optional<About>& about)
{
    return about && !about->what.isEmpty() ? about->what : QStringLiteral("the change of names");
}

QString CommonFolder(const std::vector<Entry>& entries)
{
    if (entries.empty())
        return {};
    QByteArray common = entries.front().doneFolder;
    for (const Entry& e : entries)
        ShortenToCommon(common, e.doneFolder);
    return QFile::decodeName(common);
}

void ShortenToCommon(QByteArray& common, const QByteArray& folder)
{
    // Example: "/a/b/c" against "/a/bd": cut to "/a/b", still no prefix of "/a/bd/", then to "/a",
    // which is.
    while (!common.isEmpty() && !(folder == common || folder.startsWith(common.endsWith('/') ? common : common + '/'))) {
        const qsizetype cut = common.lastIndexOf('/');
        // "/a" cuts to "/"; "/" or a name without '/' becomes "", meaning no common folder.
        common = cut > 0 ? common.left(cut) : (cut == 0 && common != "/" ? QByteArray("/") : QByteArray());
    }
}

QString ShortFolder(const QString& folder)
{
    QString f = folder;
    // Trailing slashes go, but a lone "/" stays.
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    const qsizetype last = f.lastIndexOf(u'/');
    // No slash, or only a leading one ("/Photos"): the whole folder is already short.
    if (last <= 0)
        return f;
    const qsizetype before = f.lastIndexOf(u'/', last - 1);
    return before < 0 ? f : f.mid(before + 1);
}

} // namespace quillfern::journal
