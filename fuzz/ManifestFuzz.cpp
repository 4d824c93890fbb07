// The release manifest comes from the network: any body must give a sensible
// answer, and the version comparison must be a strict order.
#include "FuzzSupport.h"
#include "update/Manifest.h"
#include "update/ReleaseInfo.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock body (data, size);
    const auto text = manifestTextFromBytes (body);
    const auto info = parseManifest (text, kaveta::Release::productEntry, kaveta::Release::currentVersion);

    if (info.available)
        fuzzsupport::require (isNewerVersion (info.latestVersion, kaveta::Release::currentVersion),
                              "an offered update is newer than this version");
    else
        fuzzsupport::require (info.latestVersion.isEmpty() && info.downloadUrl.isEmpty(), "no update, no details");

    // The first line against the rest, both ways.
    const auto a = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto b = text.fromFirstOccurrenceOf ("\n", false, false);
    fuzzsupport::require (! isNewerVersion (a, a), "a version is not newer than itself");
    fuzzsupport::require (! (isNewerVersion (a, b) && isNewerVersion (b, a)), "newer is one way only");
    return 0;
}
