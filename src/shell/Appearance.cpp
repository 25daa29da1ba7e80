#include "shell/Appearance.h"

// Implementation pending.
