#include "filelist/AddFiles.h"

// Placeholder until the add-files action lands.
void PushButton6_Click(FormContext&) {}
QString BadCharactersMessage(const QString& path) { return path + QStringLiteral("\r\rwas not added because it has bad characters in the filename."); }
