#pragma once
// The fake window lives in tests/support/, shared with the integration tests.
#include "tests/support/FakeMailWindow.h"
