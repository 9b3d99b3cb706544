/*  Implementation notes

    dlopen reports failures only as text. The loader names the file it could not open
    first ("NAME: cannot open shared object file: No such file or directory"); when that
    name is not the module itself, a dependency is missing, which is what the scanner
    must tell apart from a broken module.
*/

#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace rvl::platform
{
LoadedModule::~LoadedModule()
{
    close();
}

bool LoadedModule::open (const juce::File& file)
{
    close();
    code = 0;
    message = {};

    if (! file.existsAsFile())
    {
        code = fileNotFound;
        message = "No such file";
        return false;
    }

    // The loader opens what it is given and would wait forever for a writer on a named
    // pipe; only a regular file can be a module.
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        code = badImageFormat;
        message = "Not a regular file";
        return false;
    }

    ::dlerror();
    handle = ::dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        return true;

    const char* text = ::dlerror();
    message = text != nullptr ? juce::String::fromUTF8 (text) : juce::String ("unknown loader error");

    const auto firstName = message.upToFirstOccurrenceOf (":", false, false).trim();
    if (message.contains ("cannot open shared object file") && firstName != file.getFullPathName())
        code = missingDependency;
    else if (message.contains ("invalid ELF header") || message.contains ("file too short")
             || message.contains ("wrong ELF class") || message.contains ("not an ELF"))
        code = badImageFormat;
    else
        code = 1;
    return false;
}

bool LoadedModule::openResident (const juce::File& file)
{
    close();
    code = 0;
    message = {};
    handle = ::dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return handle != nullptr;
}

bool LoadedModule::close()
{
    if (handle == nullptr)
        return true;
    const bool ok = ::dlclose (handle) == 0;
    handle = nullptr;
    return ok;
}

void* LoadedModule::findSymbol (const char* name) const
{
    return handle != nullptr ? ::dlsym (handle, name) : nullptr;
}
} // namespace rvl::platform
