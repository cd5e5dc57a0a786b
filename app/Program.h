#pragma once

#include "Form.h"
#include "MessageService.h"
#include "QtRandomSource.h"
#include "WindowRegistry.h"

// The running program: the window registry with a factory for each of the
// four windows, the message boxes and the random numbers they share.
class Program {
public:
    Program() : Program(platformRandom_) {}
    // Tests draw the codes from a source of their own.
    explicit Program(RandomSource &random);

    // Opens the welcome window, the first and only one at start.
    void start();

private:
    QtRandomSource platformRandom_;

public:
    // Declared in this order so that the windows, which use the services, go
    // first when the program ends.
    MessageService messages;
    WindowRegistry windows{messages};
    Services services;
};
