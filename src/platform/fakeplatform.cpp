#include "platform/fakeplatform.h"
