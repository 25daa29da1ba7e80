#include "filelist/DropIntake.h"

// Implementation pending.
