// The process entry: the framework creates the application object and runs it.
#include "app/Application.h"

START_JUCE_APPLICATION (rvl::Application)
