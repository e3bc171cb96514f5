/*
 * Swaps a folder with a symbolic link kept beside it, either repeatedly on a thread or once
 * through toLink. The link must exist before the first exchange, since RENAME_EXCHANGE needs both
 * names. Whether the two are swapped is read from the disk, by asking if the folder's name is a
 * link, so undoing needs no stored state.
 */
#include "support/folder_flipper.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace orvel::test {

namespace {

std::string beside(const std::string& folder) {
    return folder + ".flip";
}

bool isLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void exchange(const std::string& folder) {
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, beside(folder).c_str(), RENAME_EXCHANGE) != 0)
        throw std::runtime_error("cannot exchange " + folder);
}

} // namespace

FolderFlipper::FolderFlipper(std::string folder, std::string target)
    : folder_(std::move(folder)), target_(std::move(target)) {
    ::unlink(beside(folder_).c_str());
    if (::symlink(target_.c_str(), beside(folder_).c_str()) != 0)
        throw std::runtime_error("cannot make the link beside " + folder_);
    thread_ = std::thread([this] {
        while (running_.load(std::memory_order_relaxed)) {
            exchange(folder_);
            swaps_.fetch_add(1, std::memory_order_relaxed);
        }
    });
}

FolderFlipper::~FolderFlipper() {
    stop();
}

long FolderFlipper::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    // Checked after the join, so no further swap can follow. An odd number of swaps leaves the
    // link at this name, and one more exchange brings the folder back. A second call, such as the
    // destructor's, finds no link here and changes nothing.
    if (isLink(folder_)) exchange(folder_);
    ::unlink(beside(folder_).c_str());
    return swaps_;
}

void FolderFlipper::toLink(const std::string& folder, const std::string& target) {
    ::unlink(beside(folder).c_str());
    if (::symlink(target.c_str(), beside(folder).c_str()) != 0)
        throw std::runtime_error("cannot make the link beside " + folder);
    exchange(folder);
}

void FolderFlipper::restore(const std::string& folder) {
    if (isLink(folder)) exchange(folder);
    ::unlink(beside(folder).c_str());
}

} // namespace orvel::test
