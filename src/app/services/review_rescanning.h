#pragma once
// What the shell needs of the review store: a rescan that supersedes any scan in
// progress. The real store replaces NoReviewStore when it lands.
namespace orvel::app {

class ReviewRescanning {
public:
    virtual ~ReviewRescanning() = default;
    virtual void rescan() = 0;
};

class NoReviewStore : public ReviewRescanning {
public:
    void rescan() override {}
};

} // namespace orvel::app
