#pragma once
// Races against a check and the move after it: a folder swapped with a
// symbolic link to another place and back, over and over, on a thread of its
// own. Each swap is one atomic exchange, so the folder's name always holds
// either the real folder or the link, never nothing.
#include <atomic>
#include <string>
#include <thread>

namespace orvel::test {

class FolderFlipper {
public:
    // Starts flipping `folder` (an existing real folder) with a link to `target`.
    FolderFlipper(std::string folder, std::string target);
    ~FolderFlipper();
    FolderFlipper(const FolderFlipper&) = delete;
    FolderFlipper& operator=(const FolderFlipper&) = delete;

    // Stops, leaving the real folder at its name; answers the swaps made.
    long stop();

    // One swap, here and now: `folder` becomes a link to `target`, its real
    // folder kept beside it (undone by restore()).
    static void toLink(const std::string& folder, const std::string& target);
    static void restore(const std::string& folder);

private:
    std::string folder_;
    std::string target_;
    std::atomic<bool> running_{true};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

} // namespace orvel::test
