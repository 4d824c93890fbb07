/*
 * Checks before a render that the output can be written without hitting the input or an existing
 * file, and after the render moves the finished temporary file into place. Without overwrite,
 * renameat2 with RENAME_NOREPLACE refuses an existing name in one step, with a hard link as the
 * fallback. With overwrite, the old file's mode and owner are copied onto the temporary file, and
 * a plain rename then replaces the old file.
 */
#include "OutputPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
// Comparing device and inode catches hard links and different spellings of the same path. If
// either stat fails, for example because the output does not exist yet, the answer is false.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// lstat does not follow links, so a symlink that points nowhere still counts as existing.
bool existsAtAll (const juce::File& file)
{
    struct stat s {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &s) == 0;
}
} // namespace

juce::String checkOutputPath (const juce::File& input, const juce::File& output, bool overwrite)
{
    const auto path = output.getFullPathName();
    const auto folder = output.getParentDirectory();

    if (output == input || isSameFile (input, output))
        return path + ": is the input file; the output must be another file";

    if (output.isDirectory())
        return path + ": is a folder; give a file name ending in .wav or .flac";

    if (folder.existsAsFile())
        return folder.getFullPathName() + ": is not a folder, so it cannot hold the output";

    if (! folder.isDirectory())
        return folder.getFullPathName() + ": output folder does not exist";

    // access checks against the real user's permissions, and errno gives the reason for the
    // message.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        return folder.getFullPathName() + ": cannot write to the output folder (" + juce::String (std::strerror (errno)) + ")";

    if (existsAtAll (output))
    {
        if (! overwrite)
            return path + ": already exists; not replaced (add --overwrite or -y to replace it)";

        if (::access (path.toRawUTF8(), W_OK) != 0)
            return path + ": is read-only; not replaced";
    }

    return {};
}

juce::String moveIntoPlace (const juce::File& temporary, const juce::File& output, bool overwrite)
{
    const auto from = temporary.getFullPathName(), to = output.getFullPathName();

    if (overwrite)
    {
        struct stat old {};
        if (::stat (to.toRawUTF8(), &old) == 0)
        {
            ::chmod (from.toRawUTF8(), old.st_mode & 07777);
            [[maybe_unused]] const int ignored = ::chown (from.toRawUTF8(), old.st_uid, old.st_gid); // may not be ours to give
        }

        if (::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
            return to + ": cannot replace: " + juce::String (std::strerror (errno));
        return {};
    }

    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return {};

    // File systems without the no-replace rename: a hard link refuses an existing name too.
    if (errno == EINVAL || errno == ENOSYS)
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
            return ::unlink (from.toRawUTF8()), juce::String();

    // errno comes from renameat2 or, if the fallback ran, from link.
    if (errno == EEXIST)
        return to + ": appeared during the render; not replaced (add --overwrite to replace it)";

    return to + ": cannot write: " + juce::String (std::strerror (errno));
}
} // namespace render
