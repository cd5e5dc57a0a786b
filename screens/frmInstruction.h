#pragma once

#include "app/Form.h"

// The rules of the game as one tall picture, with the way into the game
// and the way out under it.
class frmInstruction : public Form {
    Q_OBJECT
public:
    explicit frmInstruction(Services &services);

    // What the rules picture says, for screen readers.
    static const QString Rules;

    void cmdBacktoGame_Click();
    void cmdExit_Click();

protected:
    void closeBox() override;
};
