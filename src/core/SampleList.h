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

// The folder of the sample files in an installation folder.
QString SamplesFolder(const QString& installFolder);

// Lists the Samples folder and stores its paths, scrambled, as "Snapshot".
void SaveSampleList(const QString& samplesFolder, UserSettings& settings);
// Adds the stored sample files that exist and are not yet listed.
void AddStoredSampleFiles(UserSettings& settings, FileList& files);

} // namespace quillfern
