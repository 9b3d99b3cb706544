/*  Fuzz target over the control socket's line handling: the bytes a client sent, buffered
    as the server buffers them, cut into lines, each line read as a command. The same entry
    point is replayed over the seed corpus by a normal test.

    Invariants checked beyond "no crash": a line never holds its "\n" and is never longer
    than the limit; the input shrinks by exactly the line and its "\n"; a line that runs a
    command was strict UTF-8 JSON, its command and target keep their lengths, and the same
    command written again by a client (raw or with every character past ASCII escaped) runs
    the same command with the same target.
*/

#include "storage/fuzz/StrictJsonFuzz.h"
#include "ui/main/ControlPipeServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using rvl::ControlPipeServer;

void checkCommandReadsTheSameWhenWrittenAgain (const juce::String& command, const juce::String& target)
{
    auto* object = new juce::DynamicObject();
    juce::var line (object);
    object->setProperty ("version", 1);
    object->setProperty ("command", command);
    object->setProperty ("target", target);
    for (const bool escapeAll : { false, true })
    {
        std::string text;
        rvl::fuzz::writeJson (text, line, escapeAll);
        juce::String commandAgain, targetAgain;
        if (! ControlPipeServer::parseCommandLine (text.data(), text.size(), commandAgain, targetAgain)
            || commandAgain != command || targetAgain != target)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t)ControlPipeServer::maxInputBytes)
        return 0; // the server drops a client before its input grows past this
    juce::MemoryBlock input (data, size);
    for (;;)
    {
        const auto before = input.getSize();
        juce::MemoryBlock line;
        if (ControlPipeServer::takeLine (input, line) != ControlPipeServer::LineState::complete)
        {
            if (input.getSize() != before)
                std::abort();
            break;
        }
        if (line.getSize() > (size_t)ControlPipeServer::maxLineBytes || input.getSize() != before - line.getSize() - 1
            || (line.getSize() > 0 && std::memchr (line.getData(), '\n', line.getSize()) != nullptr))
            std::abort();

        // The reader's own invariants on the line, then the command's.
        juce::var parsed;
        rvl::fuzz::checkStrictJson (static_cast<const std::uint8_t*> (line.getData()), line.getSize(), parsed, { .maxBytes = (size_t)ControlPipeServer::maxLineBytes });

        juce::String command, target;
        if (! ControlPipeServer::parseCommandLine (line.getData(), line.getSize(), command, target))
            continue;
        if (parsed.getDynamicObject() == nullptr || command.length() > 32 || target.length() > 80)
            std::abort();
        checkCommandReadsTheSameWhenWrittenAgain (command, target);
    }
    return 0;
}
