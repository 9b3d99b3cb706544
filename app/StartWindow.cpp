#include "app/StartWindow.h"

#include "engine/AudioEngine.h"
#include "storage/UserDataLocations.h"

namespace rvl
{
std::unique_ptr<MainWindow> createMainWindow (AudioEngine& engine, const UserDataLocations& locations, bool)
{
    // The window reads the synthetic microphone from the engine itself.
    return std::make_unique<MainWindow> (engine, locations);
}
} // namespace rvl
