#include "shell/window/StartUp.h"

// Implementation pending.
