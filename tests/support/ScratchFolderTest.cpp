#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using tarvo::test::ScratchFolder;

bool exists (const std::string& path)
{
    struct stat st {};
    return ::lstat (path.c_str(), &st) == 0;
}

bool isFolder (const std::string& path)
{
    struct stat st {};
    return ::lstat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

// Test processes run side by side and each makes folders with the same prefixes: a name may
// never be handed out twice while its folder is in use, however the creations interleave.
TEST (ScratchFolder, FoldersMadeAtOnceFromManyThreadsAreAllDistinctAndExist)
{
    constexpr int threads = 16, perThread = 8;
    std::vector<std::vector<std::unique_ptr<ScratchFolder>>> made (threads);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
                made[(size_t) t].push_back (std::make_unique<ScratchFolder> ("tarvo-scratch-test"));
        });
    for (auto& w : workers)
        w.join();

    std::set<std::string> paths;
    for (const auto& list : made)
        for (const auto& folder : list)
        {
            EXPECT_TRUE (isFolder (folder->path())) << folder->path();
            paths.insert (folder->path());
        }
    EXPECT_EQ (paths.size(), (size_t) (threads * perThread));
}

// What a test leaves behind goes with the folder, also below a folder it made read-only; a
// link to somewhere else is removed, never followed.
TEST (ScratchFolder, EverythingInsideGoesAtTheEndAndLinksAreNotFollowed)
{
    const ScratchFolder outside ("tarvo-scratch-outside");
    const auto precious = outside.file ("precious.txt");
    std::ofstream (precious) << "keep";

    std::string path;
    {
        const ScratchFolder scratch ("tarvo-scratch-test");
        path = scratch.path();
        ASSERT_EQ (::mkdir (scratch.file ("a").c_str(), 0755), 0);
        ASSERT_EQ (::mkdir (scratch.file ("a/b").c_str(), 0755), 0);
        std::ofstream (scratch.file ("a/b/log.csv")) << "x";
        std::ofstream (scratch.file ("top.txt")) << "y";
        ASSERT_EQ (::chmod (scratch.file ("a").c_str(), 0500), 0);
        ASSERT_EQ (::mkdir (scratch.file ("locked").c_str(), 0755), 0);
        std::ofstream (scratch.file ("locked/inside")) << "z";
        ASSERT_EQ (::mkdir (scratch.file ("locked/deeper").c_str(), 0755), 0);
        ASSERT_EQ (::chmod (scratch.file ("locked/deeper").c_str(), 0), 0);
        ASSERT_EQ (::chmod (scratch.file ("locked").c_str(), 0), 0);
        ASSERT_EQ (::symlink (outside.path().c_str(), scratch.file ("link").c_str()), 0);
    }
    EXPECT_FALSE (exists (path)) << path;
    EXPECT_TRUE (exists (precious));
}

TEST (ScratchFolder, AFolderThatCannotBeMadeThrowsInsteadOfGivingAnEmptyPath)
{
    const ScratchFolder scratch ("tarvo-scratch-test");
    EXPECT_THROW (ScratchFolder ("x", scratch.file ("missing")), std::system_error);
}
} // namespace
