#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/event_tracking/propertyset.h"
#include "analytics/event_tracking/recordqueue.h"

namespace event_tracking {

constexpr std::size_t kBatchSize = 30;

// The event-tracking client: common properties, the in-memory queue of records and the
// batch-wise sending to the service. The program uses one per process (the functions below);
// tests may create their own.
class Client {
public:
    // Nothing, with a diagnostic on standard error, when the distinct id is empty or longer than
    // 255 bytes.
    static std::unique_ptr<Client> Create(const std::string &serverUrl, const std::string &distinctId,
                                          bool loginId, std::size_t capacity);

    // Copies the entries into the common properties (an equal name is replaced).
    void RegisterCommonProperties(const PropertySet &properties);
    // Validates the event, builds its record and queues it; nothing is sent yet.
    void Track(const std::string &eventName, const PropertySet &properties);
    // Sends the whole queue in batches of up to 30 records, waiting for each. True when the
    // queue ended empty; false when a batch failed (its records are back at the front).
    bool Flush();
    // For a flush on another thread: the queued records, moved out in their order; one batch of
    // them sent, waiting for it (true when the service took it); records that were not sent put
    // back at the front of the queue in their order, as far as the capacity leaves room.
    std::vector<std::string> TakeQueued();
    bool SendBatch(const std::vector<std::string> &batch) const;
    void PutBack(const std::vector<std::string> &records);

    std::vector<std::string> QueuedRecords() const { return queue.Snapshot(); }
    const PropertySet &CommonProperties() const { return common; }
    void SetVerbose(bool on);

private:
    Client(const std::string &serverUrl, const std::string &distinctId, bool loginId, std::size_t capacity);
    bool sendOneBatch();

    const std::string serverUrl;
    const std::string distinctId;
    const bool loginId;
    PropertySet common;
    RecordQueue queue;
    std::mutex flushLock;
    bool verbose = false;
};

// The process-wide client, created by the first successful Initialise and never destroyed.
// The staging file path must be empty: records are kept in memory only.
bool Initialise(const std::string &stagingFilePath, const std::string &serverUrl,
                const std::string &distinctId, bool loginId, std::size_t capacity);
void RegisterCommonProperties(const PropertySet &properties);
void Track(const std::string &eventName, const PropertySet &properties);
bool Flush();
// The process-wide client, or null before a successful Initialise.
Client *Instance();

}  // namespace event_tracking
