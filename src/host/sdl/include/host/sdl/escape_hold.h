#pragma once
// The kiosk mode's ESC hold is pure logic that the web page shares: it lives in the host core.
#include "host/escape_hold.h"
