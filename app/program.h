#pragma once

namespace vondrel {

// Caption of message boxes that name no caption of their own, and the web client's user agent.
inline constexpr char kProgramName[] = "Vondrel";
inline constexpr char kProgramVersion[] = "1.1.5";
inline constexpr char kWindowCaption[] = "Vondrel 1.1.5";

}  // namespace vondrel
