#pragma once

#include <array>

namespace virelo
{

/** The parameters' string IDs, shared by the processor, the saved state and the editor. */
namespace parameterIDs
{
    inline constexpr const char* sync = "sync";
    inline constexpr const char* delayMs = "delayMs";
    inline constexpr const char* division = "division";
    inline constexpr const char* rightDelayMs = "rightDelayMs";
    inline constexpr const char* rightDivision = "rightDivision";
    inline constexpr const char* feedback = "feedback";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* highPass = "highPass";
    inline constexpr const char* lowPass = "lowPass";
    inline constexpr const char* modRate = "modRate";
    inline constexpr const char* modDepth = "modDepth";
    inline constexpr const char* duck = "duck";
    inline constexpr const char* character = "character";
    inline constexpr const char* characterAmount = "characterAmount";
    inline constexpr const char* routing = "routing";
    inline constexpr const char* width = "width";
    inline constexpr const char* outputGain = "outputGain";
    inline constexpr const char* bypass = "bypass";
} // namespace parameterIDs

/** Type of the parameters' value tree, and with it the root tag of the saved state. */
inline constexpr const char* stateType = "PARAMETERS";

/** Length of each note division in quarter notes, indexed like the division names
    ("1/32", "1/16 T", "1/16", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2", "1/2 D", "1/1"). */
inline constexpr std::array<double, 12> divisionBeats {
    0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0, 3.0, 4.0
};

} // namespace virelo
