#include "storage/PluginRow.h"
#include "storage/TextTests.h"

namespace rvl
{
PluginRow::PluginRow()
    : rowId (makeRandomUuidText())
{
}
} // namespace rvl
