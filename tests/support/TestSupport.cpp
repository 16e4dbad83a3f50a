// Support code for the tests: fakes of the platform interfaces (header-only) and helpers.
#include "tests/support/FakeClock.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/FakeMediaDevice.h"
#include "tests/support/ScriptedPrompter.h"
