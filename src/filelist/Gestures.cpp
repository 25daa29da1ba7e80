#include "filelist/Gestures.h"

// Implementation pending.
