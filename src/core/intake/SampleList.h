#pragma once

#include <QString>

namespace quillfern {

class CodePage;
class FileList;
class UserSettings;

// The keyed scramble of the stored sample list, over single-byte codes 1..255 of the code page.
// Both yield to the event loop once per character.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);
QString ScrambleText(const QString& text, const QString& key, const CodePage& codePage);
QString UnscrambleText(const QString& text, const QString& key, const CodePage& codePage);

// The scramble key the program is built with.
QString SampleListKey();

// The shipped samples are installed read-only; the user works on a copy in their own data folder
// (the application data location followed by "/Samples"), made on first use and made again only
// when it is missing. This gives that folder, making the copy when needed; the installation's
// Samples folder where no copy can be made. UserSamplesFolder() is where the copy belongs,
// ShippedSamplesFolder() where the installation keeps the originals.
QString SamplesFolder(const QString& installFolder);
QString UserSamplesFolder();
QString ShippedSamplesFolder(const QString& installFolder);

// Begins making the user's copy in a worker thread when it is missing, so that its disk syncs
// overlap the rest of start-up; SamplesFolder() waits for it. WaitForSamplesCopy() waits too, for
// a program that ends without having needed the copy.
void PrepareSamplesCopy(const QString& installFolder);
void WaitForSamplesCopy();

// Lists the Samples folder and stores its paths, scrambled, as "Snapshot".
void SaveSampleList(const QString& samplesFolder, UserSettings& settings);
// The same for the installation's samples, as start-up stores them: the folder SamplesFolder()
// gives; while a copy begun ahead is still being synced, the files it has written, under its path.
void StoreSampleList(const QString& installFolder, UserSettings& settings);
// Adds the stored sample files that exist and are not yet listed (making the user's copy again
// when it has gone).
void AddStoredSampleFiles(const QString& installFolder, UserSettings& settings, FileList& files);

} // namespace quillfern
