#pragma once
// What the shell needs of the storage monitor: a start that does nothing when
// sampling already runs.
namespace orvel::app {

class StorageMonitoring {
public:
    virtual ~StorageMonitoring() = default;
    virtual void start() = 0;
};

} // namespace orvel::app
