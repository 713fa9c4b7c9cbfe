#pragma once
// Placeholder until the fake lands.
#include "platform/platform.h"
