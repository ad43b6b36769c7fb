#pragma once

#include <atomic>

namespace brui
{
/** Window state that the last editor of the process stored, so that the next plug-in
    instance opens its window alike. */
struct SessionUiRecord
{
    std::atomic<bool> saved { false };
    std::atomic<int> editorScale { 100 };
    std::atomic<bool> row2Expanded { false };
};

SessionUiRecord& sessionUi() noexcept;
} // namespace brui
