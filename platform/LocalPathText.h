#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The one test of "an absolute local path" as text: it begins with "/" and not with "//".
    Pure string work; nothing on disk is looked at. [any thread] */
bool isAbsoluteLocalPath (const juce::String& path) noexcept;

/** The stored-path rule shared by media, captured applications, Return sends and insert
    owners: absolute and local, no network prefix ("\\\\" or "//"), no line feed or, when
    asked, no carriage return either. [any thread] */
bool isLocalAbsolutePathText (const juce::String& path, bool refuseCarriageReturn) noexcept;
} // namespace rvl
