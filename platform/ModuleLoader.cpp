/*  Implementation notes

    dlopen reports failures only as text. The loader names the file it could not open
    first ("NAME: cannot open shared object file: No such file or directory"); when that
    name is not the module itself, a dependency is missing, which is what the scanner
    must tell apart from a broken module.
*/

#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace rvl::platform
{
bool isSharedObjectForThisMachine (const juce::File& file)
{
    // Only a plain file is opened: a named pipe would block the open for ever.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    unsigned char head[20] = {};
    const bool read = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && ::read (fd, head, sizeof head) == (ssize_t)sizeof head;
    ::close (fd);
    if (! read || std::memcmp (head, ELFMAG, SELFMAG) != 0 || head[EI_CLASS] != ELFCLASS64 || head[EI_DATA] != ELFDATA2LSB)
        return false;
    const auto type = (unsigned)(head[16] | (head[17] << 8));
    const auto machine = (unsigned)(head[18] | (head[19] << 8));
#if defined(__x86_64__)
    constexpr unsigned thisMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned thisMachine = EM_AARCH64;
#else
    constexpr unsigned thisMachine = EM_NONE;
#endif
    return type == ET_DYN && machine == thisMachine;
}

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
