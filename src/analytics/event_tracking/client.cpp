/*
 * Turns tracked events into serialised records in a bounded memory queue and posts them in batches
 * when a flush is asked for. Track only builds and queues; the network is touched in SendBatch,
 * reached either through Flush on the caller's thread or by a sender that pairs TakeQueued with
 * PutBack. The free functions at the end forward to one process-wide client, which exists only
 * after Initialise has succeeded.
 */
#include "analytics/event_tracking/client.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "analytics/event_tracking/batchbody.h"
#include "analytics/event_tracking/record.h"
#include "analytics/event_tracking/sender.h"
#include "analytics/event_tracking/validation.h"

namespace event_tracking {

std::unique_ptr<Client> Client::Create(const std::string &serverUrl, const std::string &distinctId,
                                       bool loginId, std::size_t capacity)
{
    if (distinctId.empty()) {
        std::cerr << "The Distinct ID is empty." << std::endl;
        return nullptr;
    }
    // The limit counts bytes, not characters: 255 bytes pass, 256 are refused.
    if (distinctId.size() > kMaxDistinctIdBytes) {
        std::cerr << "The Distinct ID is too long, max length is 255." << std::endl;
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Client>(new Client(serverUrl, distinctId, loginId, capacity));
}

Client::Client(const std::string &serverUrl, const std::string &distinctId, bool loginId, std::size_t capacity)
    : serverUrl(serverUrl), distinctId(distinctId), loginId(loginId), queue(capacity)
{
    // Set before any caller's properties, so a later Merge with the same names replaces these
    // values.
    common.SetText("$lib", kLibName);
    common.SetText("$lib_version", kLibVersion);
}

void Client::RegisterCommonProperties(const PropertySet &properties)
{
    common.Merge(properties);
}

void Client::Track(const std::string &eventName, const PropertySet &properties)
{
    // The common properties are read now: registering others later does not change records already
    // queued.
    std::optional<std::string> record = BuildTrackRecord(eventName, properties, common, distinctId, loginId);
    if (record)
        queue.Push(std::move(*record));
}

bool Client::Flush()
{
    // With 65 records queued and none added meanwhile, the batches hold 30, 30 and 5. If the
    // second fails, its 30 return to the front and the loop ends, so a dead service costs one
    // timeout, not one per batch.
    while (!queue.Empty()) {
        if (!sendOneBatch())
            return false;
    }
    return true;
}

void Client::SetVerbose(bool on)
{
    verbose = on;
    queue.SetVerbose(on);
}

bool Client::sendOneBatch()
{
    // Held through the send and the put-back, so concurrent Flush calls cannot interleave their
    // batches or restore them out of order.
    std::lock_guard<std::mutex> guard(flushLock);
    const std::vector<std::string> batch = queue.TakeFront(kBatchSize);
    // Another flush may have emptied the queue between the caller's Empty check and this lock;
    // that counts as success.
    if (batch.empty())
        return true;
    if (SendBatch(batch))
        return true;
    queue.PutBack(batch);
    return false;
}

std::vector<std::string> Client::TakeQueued()
{
    // A record pushed after Size is read may stay queued for a later request.
    return queue.TakeFront(queue.Size());
}

bool Client::SendBatch(const std::vector<std::string> &batch) const
{
    const std::string json = BatchJson(batch);
    if (verbose)
        std::cout << "flush record : " << json << std::endl;
    const std::optional<std::string> body = EncodeBatchBody(json);
    // A failed compression counts as a failed send. The queue is not touched here, so the caller
    // must put the batch back.
    return body && PostBatchBody(serverUrl, *body);
}

void Client::PutBack(const std::vector<std::string> &records)
{
    queue.PutBack(records);
}

namespace {

std::unique_ptr<Client> &processClient()
{
    // Never destroyed, as the background sender that may still be sending through it: a program
    // that returns from main (a test) would otherwise free it under a send in progress.
    static auto *client = new std::unique_ptr<Client>;
    return *client;
}

}  // namespace

bool Initialise(const std::string &stagingFilePath, const std::string &serverUrl,
                const std::string &distinctId, bool loginId, std::size_t capacity)
{
    // Records live in memory only in this program; no staging file is read or written.
    (void)stagingFilePath;
    // Once a client exists, further calls succeed but their arguments are ignored; after a failed
    // creation the pointer is still null, so a later call can try again.
    if (processClient())
        return true;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    processClient() = Client::Create(serverUrl, distinctId, loginId, capacity);
    return processClient() != nullptr;
}

void RegisterCommonProperties(const PropertySet &properties)
{
    if (Client *client = Instance())
        client->RegisterCommonProperties(properties);
}

void Track(const std::string &eventName, const PropertySet &properties)
{
    if (Client *client = Instance())
        client->Track(eventName, properties);
}

bool Flush()
{
    Client *client = Instance();
    // Without a client this reports false, whereas Track drops the event silently.
    return client != nullptr && client->Flush();
}

Client *Instance()
{
    return processClient().get();
}

}  // namespace event_tracking
