#pragma once

#include <QString>

class FormContext;
class ListView;

// Rebuilds the preview list from the file list: row i is entry i's folder part followed by its
// name part converted under the mode the option text names. No mode, no rows.
void RefreshPreview(const ListView& files, ListView& preview, const QString& optionText);
void RefreshPreview(FormContext& form);

// A case option was chosen.
void Combo1_Click(FormContext& form);
