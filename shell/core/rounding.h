#pragma once

// The number helpers live below the shell, so the conversion road can use them without it.
#include "platform/text/rounding.h"
