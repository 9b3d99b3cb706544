#pragma once

#include "storage/ProjectDocument.h"
#include "storage/UnifiedVocalPreset.h"

#include <memory>
#include <optional>
#include <variant>

namespace rvl
{
/** The document of the vocal-preset family: a project plus its active vocal preset, the
    other processing mode's payload when kept, the edited flag and the Stream timing. Its
    ProjectDocument part comes first and carries exclusive = 1 once read or captured. */
struct ExclusiveProjectDocument : ProjectDocument
{
    UnifiedVocalPreset preset;
    std::optional<VocalProcessingPayload> inactivePayload;
    bool edited = false;
    int streamOffsetMs = 0; // -40..40
    bool streamAuto = false;
};

/** A document of either family, shared between a reader's caller and the code that
    applies it: alternative 0 legacy, alternative 1 vocal-preset. [message thread] */
struct PreparedProjectDocument
{
    std::variant<ProjectDocument, ExclusiveProjectDocument> document;
};

using SharedPreparedProjectDocument = std::shared_ptr<PreparedProjectDocument>;
} // namespace rvl
