#include "capture/library_modes.h"
