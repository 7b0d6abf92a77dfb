#pragma once

#include "support/ProgramFixture.h"

// A program folder with settings and formats; a test opens the data module itself (open()).
class DataModuleTest : public ProgramFixture
{
protected:
    DataModuleTest() : ProgramFixture(false) {}
};
