#pragma once

#include "support/ProgramFixture.h"

#include "shell/MessageBox.h"

// A data module on a fresh program folder, message boxes answered by the test.
class FrameFixture : public ProgramFixture
{
protected:
    FrameFixture()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~FrameFixture() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }
};
