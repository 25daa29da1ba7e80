#include "filelist/ListEditing.h"

// Placeholder until list editing lands.
void ListView1_DblClick(FormContext&) {}
void ListView1_KeyDown(FormContext&, int, int) {}
void PushButton2_Click(FormContext&) {}
