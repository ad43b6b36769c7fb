#pragma once

// What a committed network document says about how it was made.

#include <nlohmann/json.hpp>

#include <string>

namespace tarvo::test
{
/** True for a network the training fitted to the reference stage model (its metadata's
    training method says so); false for the memoryless fits of the static characteristic. */
inline bool trainedAgainstReference (const nlohmann::json& doc)
{
    const auto meta = doc.find ("__metadata__");
    if (meta == doc.end() || ! meta->contains ("training_info"))
        return false;
    const auto& info = meta->at ("training_info");
    return info.contains ("method") && info.at ("method").get<std::string>().find ("reference stage") != std::string::npos;
}
} // namespace tarvo::test
