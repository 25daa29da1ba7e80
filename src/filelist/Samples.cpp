/*
 * Each scramble returns its text unchanged whatever the key or code page, the sample-list handlers
 * do nothing, and SampleListKey reads the built-in key as UTF-8.
 */
#include "filelist/Samples.h"

#include "BuildConfig.h"

// Placeholder until the sample files land.
QString ScrambleText(const QString& t, const QString&) { return t; }
QString UnscrambleText(const QString& t, const QString&) { return t; }
QString ScrambleText(const QString& t, const QString&, const CodePage&) { return t; }
QString UnscrambleText(const QString& t, const QString&, const CodePage&) { return t; }
QString SampleListKey() { return QString::fromUtf8(BuildConfig::ScrambleKey); }
void SaveSampleList(FormContext&) {}
void AddSampleFiles(FormContext&, ListView&) {}
void PushButton1_Click(FormContext&) {}
