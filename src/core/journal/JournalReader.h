#pragma once

#include "core/journal/RenameJournal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// What the writer, the repair and the undo planning share of the journal folder and its files.
namespace quillfern::journal {

QByteArray FolderBytes();
// The journal files, by number.
std::vector<std::pair<quint64, QString>> Files();

// A journal opened without following a link and without waiting on what is no regular file
// (a FIFO, a device); -1 when it cannot be opened. What is not a journal is set aside.
int OpenJournal(const QString& file, bool forAppend);
bool OpenJournal(QFile& f, const QString& file);
bool EndsWithEnd(const QString& file);

// The lines of journals set aside that RepairUnfinished has still to tell, taken.
QStringList TakeSetAside();
// The line of the journal `fileName` set aside, taken; nullopt when there is none.
std::optional<QString> TakeSetAsideOf(const QString& fileName);

// Whether two names differ in case alone.
bool CaseOnly(QByteArrayView a, QByteArrayView b);

} // namespace quillfern::journal
