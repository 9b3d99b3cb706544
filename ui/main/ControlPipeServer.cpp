// Remote control room: the control socket.

#include "ui/main/ControlPipeServer.h"

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"
#include "storage/StrictJson.h"

#include <cstring>

// Implementation notes: the input is kept as raw bytes so that a character split between
// two reads is decoded whole once its line is complete; a line's bytes go to the strict
// JSON reader as they came, so no juce::String is ever made of bytes that are not UTF-8.
// Every limit counts bytes except the command and target lengths, which count characters.
// Any misbehaviour of the client costs it the connection, never the socket.

namespace rvl
{
ControlPipeServer::ControlPipeServer (juce::String name, Clock c)
    : pipeName (std::move (name))
    , clock (std::move (c))
{
    if (! clock)
        clock = []
        {
            return juce::Time::getMillisecondCounterHiRes();
        };
}

ControlPipeServer::~ControlPipeServer()
{
    setEnabled (false);
}

juce::String ControlPipeServer::setEnabled (bool enable)
{
    disconnectClient();
    socket.close();
    if (! enable)
        return {};

    // The private runtime folder stands for the security descriptor that admits only us.
    juce::File folder = socketFolder;
    const auto privateFolder = folder != juce::File() ? platform::ensurePrivateFolder (folder) : platform::systemUserFolders().runtimeFolder (folder);
    if (privateFolder.failed())
        return "Cannot create control permissions";

    if (socket.open (folder.getChildFile (pipeName)) != platform::LocalSocketServer::OpenOutcome::listening)
    {
        socket.close();
        return "Control pipe unavailable; another instance may own it";
    }
    return {};
}

void ControlPipeServer::disconnectClient()
{
    socket.disconnectClient();
    connected = false;
    input.reset();
}

void ControlPipeServer::poll (const CommandHandler& handler, const juce::var& status)
{
    if (! socket.isOpen())
        return;
    if (! connected)
    {
        if (! socket.acceptClient())
            return;
        connected = true;
    }
    if (readWaiting() && runLines (handler))
        sendStatusWhenDue (status);
    // One client at a time: the others are closed now, not left waiting in silence. A
    // client that has just gone leaves the next one waiting for the next poll.
    if (connected)
        socket.refuseWaiting();
}

bool ControlPipeServer::readWaiting()
{
    const int waiting = socket.bytesWaiting();
    if (waiting < 0 || waiting > maxWaitingBytes)
    {
        disconnectClient();
        return false;
    }
    if (waiting == 0)
        return true;

    char buffer[maxReadBytes];
    const int got = socket.read (buffer, juce::jmin (waiting, maxReadBytes));
    if (got < 0)
    {
        disconnectClient();
        return false;
    }
    input.append (buffer, (size_t)got);
    if (input.getSize() > (size_t)maxInputBytes)
    {
        disconnectClient();
        return false;
    }
    return true;
}

bool ControlPipeServer::runLines (const CommandHandler& handler)
{
    for (int i = 0; i < maxLinesPerPoll; ++i)
    {
        juce::MemoryBlock line;
        const auto taken = takeLine (input, line);
        if (taken == LineState::incomplete)
            break;
        if (taken == LineState::tooLong)
        {
            disconnectClient();
            return false;
        }

        juce::String command, target;
        if (parseCommandLine (line.getData(), line.getSize(), command, target) && handler)
            handler (command, target);
        if (! connected)
            return false; // the handler closed the socket
    }
    return true;
}

ControlPipeServer::LineState ControlPipeServer::takeLine (juce::MemoryBlock& input, juce::MemoryBlock& line)
{
    const auto* bytes = static_cast<const char*> (input.getData());
    const auto size = input.getSize();
    const auto* newline = size > 0 ? static_cast<const char*> (std::memchr (bytes, '\n', size)) : nullptr;
    if (newline == nullptr)
        return LineState::incomplete;

    const auto lineBytes = (size_t)(newline - bytes);
    if (lineBytes > (size_t)maxLineBytes)
        return LineState::tooLong;
    line.replaceAll (bytes, lineBytes);
    input.removeSection (0, lineBytes + 1);
    return LineState::complete;
}

void ControlPipeServer::sendStatusWhenDue (const juce::var& status)
{
    const auto now = clock();
    if (now - lastStatusMs < statusIntervalMs)
        return;
    lastStatusMs = now;

    const auto line = formatStatusLine (status);
    const auto bytes = line.getNumBytesAsUTF8();
    if (bytes > (size_t)maxStatusBytes)
        return;
    if (! socket.send (line.toRawUTF8(), bytes))
        disconnectClient();
}

bool ControlPipeServer::parseCommandLine (const void* bytes, size_t numBytes, juce::String& command, juce::String& target)
{
    juce::var parsed;
    if (parseStrictJson (bytes, numBytes, parsed, { .maxBytes = (size_t)maxLineBytes }).failed())
        return false;
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto version = object->getProperty ("version");
    const auto commandValue = object->getProperty ("command");
    const auto targetValue = object->getProperty ("target");
    if (! (version.isInt() || version.isInt64()) || (juce::int64)version != 1 || ! commandValue.isString()
        || ! targetValue.isString())
        return false;

    const auto commandText = commandValue.toString();
    const auto targetText = targetValue.toString();
    if (commandText.length() > 32 || targetText.length() > 80)
        return false;
    command = commandText;
    target = targetText;
    return true;
}

bool ControlPipeServer::parseCommandLine (const juce::String& line, juce::String& command, juce::String& target)
{
    return parseCommandLine (line.toRawUTF8(), line.getNumBytesAsUTF8(), command, target);
}

juce::String ControlPipeServer::formatStatusLine (const juce::var& status)
{
    return juce::JSON::toString (status, true, 15) + "\n";
}
} // namespace rvl
