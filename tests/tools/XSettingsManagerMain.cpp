// A minimal XSETTINGS manager for the tests' private X servers.
//
// Without one, JUCE asks /usr/bin/gsettings for the theme and the scale factor, forking a
// child from a process full of threads; under AddressSanitizer that child can deadlock on
// the allocator's lock and hang the test. With the two settings published here JUCE reads
// them from the server and starts nothing.
//
// Prints "ready" on standard output (and into the file named by its one argument, if any)
// once it owns the selection, then serves until the server goes away or it is ended.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void put32 (std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((unsigned char)(v >> (8 * i))); // little-endian, announced in the header
}

void put16 (std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back ((unsigned char)(v & 0xff));
    out.push_back ((unsigned char)(v >> 8));
}

void putPadded (std::vector<unsigned char>& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back (0);
}

void putName (std::vector<unsigned char>& out, unsigned char type, const std::string& name)
{
    out.push_back (type);
    out.push_back (0);
    put16 (out, (std::uint16_t)name.size());
    putPadded (out, name);
    put32 (out, 0); // last-change serial
}

std::vector<unsigned char> settingsBlob()
{
    std::vector<unsigned char> out { LSBFirst, 0, 0, 0 };
    put32 (out, 0); // serial
    put32 (out, 2); // number of settings

    const std::string theme = "Adwaita";
    putName (out, 1, "Net/ThemeName");
    put32 (out, (std::uint32_t)theme.size());
    putPadded (out, theme);

    putName (out, 0, "Gdk/WindowScalingFactor");
    put32 (out, 1);
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "rvl_xsettings: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen (display);
    const Window root = RootWindow (display, screen);
    const Window owner = XCreateSimpleWindow (display, root, -1, -1, 1, 1, 0, 0, 0);

    const Atom selection = XInternAtom (display, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    const Atom manager = XInternAtom (display, "MANAGER", False);

    const auto blob = settingsBlob();
    XChangeProperty (display, owner, settings, settings, 8, PropModeReplace, blob.data(), (int)blob.size());

    XSetSelectionOwner (display, selection, owner, CurrentTime);
    if (XGetSelectionOwner (display, selection) != owner)
    {
        std::fprintf (stderr, "rvl_xsettings: another settings manager owns the screen\n");
        return 1;
    }

    XClientMessageEvent announce {};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = manager;
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = (long)selection;
    announce.data.l[2] = (long)owner;
    XSendEvent (display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*> (&announce));
    XSync (display, False);

    std::printf ("ready\n");
    std::fflush (stdout);
    if (argc > 1)
        if (FILE* marker = std::fopen (argv[1], "w"))
        {
            std::fputs ("ready\n", marker);
            std::fclose (marker);
        }

    // Serve until the server closes the connection (XNextEvent then ends the process) or a
    // signal does; losing the selection ends it too.
    XSelectInput (display, owner, StructureNotifyMask);
    for (;;)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type == SelectionClear)
            return 0;
    }
}
