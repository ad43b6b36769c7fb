/*
 * Keeps one process-wide record, built on the first call and shared by reference.
 */
#include "editor/SessionUi.h"

namespace brui
{
SessionUiRecord& sessionUi() noexcept
{
    static SessionUiRecord record;
    return record;
}
} // namespace brui
