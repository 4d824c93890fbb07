#pragma once

/** This build's identity as the update check sees it, and the maker's
    addresses it talks to. */
namespace kaveta::Release
{
inline constexpr const char* productName = JucePlugin_Name;
inline constexpr const char* currentVersion = JucePlugin_VersionString;

/** This product's entry in the manifest, and the edition entry within it. */
inline constexpr const char* productEntry = "clip";
inline constexpr const char* editionEntry = "free";

inline constexpr const char* manifestAddress = "https://tarvo.audio/kaveta-clip/update/latest.json";
inline constexpr const char* downloadPage = "https://tarvo.audio/kaveta-clip/download";

/** Sent with the manifest request instead of libcurl's own. */
inline constexpr const char* userAgent = "KAVETA-CLIP/" JucePlugin_VersionString " (Tarvo update check)";
} // namespace kaveta::Release
