#pragma once

#include <QString>

class CodePage;
class FormContext;
class ListView;

inline const QString SamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so that you "
    "can view them before working with them)?");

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
