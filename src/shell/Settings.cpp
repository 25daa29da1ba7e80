#include "shell/Settings.h"

// Implementation pending.
