#pragma once
// What the shell needs of the storage monitor: a start that does nothing when
// sampling already runs. The real monitor replaces NoStorageMonitor when it lands.
namespace orvel::app {

class StorageMonitoring {
public:
    virtual ~StorageMonitoring() = default;
    virtual void start() = 0;
};

class NoStorageMonitor : public StorageMonitoring {
public:
    void start() override {}
};

} // namespace orvel::app
