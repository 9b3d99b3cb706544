#pragma once

#include "ui/main/MainWindow.h"

#include <memory>

namespace rvl
{
class AudioEngine;
struct UserDataLocations;

/** The normal start's window: the mixer window over the engine and the user's folders. */
std::unique_ptr<MainWindow> createMainWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone);
} // namespace rvl
