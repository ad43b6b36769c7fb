#include "ScratchFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvo::test
{
namespace
{
int openUp (const char* path, const struct stat* st, int type, struct FTW*)
{
    // A test may leave a folder without write or search permission; its entries could not be
    // removed then.
    if (type == FTW_D || type == FTW_DNR)
        ::chmod (path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}

int removeEntry (const char* path, const struct stat*, int, struct FTW*)
{
    ::remove (path);
    return 0; // go on: remove as much as possible
}

void removeFolderTree (const std::string& path)
{
    // Each pass opens up one more level of folders that could not be read before.
    struct stat st {};
    for (int pass = 0; pass < 16 && ! path.empty() && ::lstat (path.c_str(), &st) == 0; ++pass)
    {
        nftw (path.c_str(), openUp, 16, FTW_PHYS);
        nftw (path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}
} // namespace

ScratchFolder::ScratchFolder (const std::string& prefix, const std::string& parent)
{
    std::string base = parent;
    if (base.empty())
    {
        const char* tmp = std::getenv ("TMPDIR");
        base = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    }
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::system_error (errno, std::generic_category(), "cannot create a scratch folder " + pattern);
    folder = pattern;
}

ScratchFolder::~ScratchFolder()
{
    if (! kept)
        removeFolderTree (folder);
}
} // namespace tarvo::test
