#pragma once

#include <QString>

class CodePage;
class FormContext;
class ListView;

inline const QString SamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you "
    "can view them before working with them)?");

// Said when the desktop has no program that opens the samples folder.
inline QString FolderNotOpenedMessage(const QString& folder)
{
    return folder + QStringLiteral("\r\rcould not be opened: no program to show folders was found.");
}

// The shipped samples are installed read-only; the user works on a copy in their own data folder
// (the application data location followed by "/Samples"), made on first use and made again only
// when it is missing. This gives that folder, making the copy when needed; the installation's
// Samples folder where no copy can be made. UserSamplesFolder() is where the copy belongs.
QString SamplesFolder(const FormContext& form);
QString UserSamplesFolder();

// The keyed scramble of the stored sample list, over single-byte codes 1..255 of the code page.
// Both yield to the event loop once per character.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);
QString ScrambleText(const QString& text, const QString& key, const CodePage& codePage);
QString UnscrambleText(const QString& text, const QString& key, const CodePage& codePage);

// The scramble key the program is built with.
QString SampleListKey();

// Lists the Samples folder and stores its paths, scrambled, as "Snapshot".
void SaveSampleList(FormContext& form);
// Adds the stored sample files that exist and are not yet listed; then offers to open the folder.
void AddSampleFiles(FormContext& form, ListView& list);
// "Load Sample/Example Files".
void PushButton1_Click(FormContext& form);
