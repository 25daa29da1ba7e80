#include "filelist/Gestures.h"

// Placeholder until the reorder gesture lands.
void ListView1_MouseDown(FormContext&, GestureState&) {}
void ListView1_ItemClick(FormContext&, GestureState&) {}
void ListView1_MouseMove(FormContext&, GestureState&, int, int) {}
void ListView1_MouseUp(FormContext&, GestureState&) {}
