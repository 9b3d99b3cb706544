// The process entry: the arguments are checked as UTF-8 text before the framework makes a
// string of any of them (its decoder reads past a broken sequence), then the framework
// creates the application object and runs it.
#include "app/Application.h"
#include "platform/JackMessages.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (rvl::Application)

int main (int argc, char* argv[])
{
    if (const int bad = rvl::findArgumentNotUtf8 (argc, argv); bad > 0)
    {
        std::fprintf (stderr, "Argument %d of the command line is not UTF-8 text; Ravelinthorpe did not start.\n", bad);
        return 2;
    }
    // Before any thread that might read the environment, and before anything opens a JACK client.
    rvl::platform::quietJackClientLibrary();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
