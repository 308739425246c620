#include "platform/null/null_desktop.h"
