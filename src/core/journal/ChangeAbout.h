#pragma once

#include "core/naming/CaseRules.h"
#include "core/journal/RenameJournal.h"

#include <QString>

#include <optional>

namespace quillfern::journal {

// Who made a change of names, and what it did, kept beside the journals ("History/change-<number>.about")
// so that an undo can say what it turns back and ask before it turns back a change made elsewhere.
enum class Source : quint8 { Window, CommandLine };

struct About {
    Source source = Source::Window;
    QString session; // the maker's token: a window's, or the command line run's
    qint64 pid = 0;
    quint64 processStart = 0; // the maker's start time in clock ticks since boot (tells pid reuse)
    QString what;             // what the change did to the names: "lower case"
    qint64 madeMs = 0;
};

// The maker of this process's changes from now on, with a token of its own.
void SetMaker(Source source);
// The token of this process's current maker.
QString MakerSession();
// What the next run does to the names (the case option's text); an undo or redo takes it from the
// change it turns back.
void SetNextWhat(const QString& what);
// A case mode in words, with the part of the names it changes when that is not the whole name:
// "lower case", "lower case (extension only)" ("" for none).
QString CaseWords(std::optional<CaseMode> mode, NameScope scope = NameScope::Whole);

// Called when the journal of a change opens: notes its maker and what it does.
void NoteOpened(quint64 number, ChangeKind kind, quint64 inverts);
// The note of a change, when there is one.
std::optional<About> AboutChange(quint64 number);
// Removes a change's note (its journal went).
void ForgetAbout(quint64 number);
// The bucket a change counts in when old journals go: each maker keeps its own changes.
Source SourceOf(quint64 number);

// Whether `about` comes from the current maker of this process.
bool MadeHere(const std::optional<About>& about);
// Whether the process that made it is still running.
bool MakerRunning(const About& about);

// Plain words for people.
QString WhereFrom(const std::optional<About>& about); // "the command line", "another window", ...
QString WhatOf(const std::optional<About>& about);    // "lower case", or "the change of names"
// The folder that holds every entry, "" when they share none.
QString CommonFolder(const std::vector<Entry>& entries);
// Shortens `common` to the folder that holds both it and `folder` (the same sum as CommonFolder,
// one entry at a time).
void ShortenToCommon(QByteArray& common, const QByteArray& folder);
// The last two parts of a folder, as a short name: "Photos/2023 Holiday".
QString ShortFolder(const QString& folder);

} // namespace quillfern::journal
