/*
 * Goes down one level at a time, making each item relative to the descriptor of the folder above
 * it, so the names passed to the kernel stay short at any depth.
 */
#include "support/deep_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/fs_ops.h"

namespace orvel::test {

void buildDeepTree(const std::string& root, int depth, std::set<std::string>* paths) {
    using platform::UniqueFd;
    std::string path = root;
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        EXPECT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
        UniqueFd(::openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (paths) paths->insert({path + "/d", path + "/f"});
        // Levels 0, 7, 14 and so on get the side folder, so a depth of 8 has two.
        if (level % 7 == 0) {
            EXPECT_EQ(::mkdirat(folder.get(), "side", 0755), 0);
            UniqueFd(::openat(folder.get(), "side/g", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            if (paths) paths->insert({path + "/side", path + "/side/g"});
        }
        // The argument is evaluated first, so "d" is opened while the old descriptor is still
        // held.
        folder.reset(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (paths) path += "/d";
    }
}

} // namespace orvel::test
