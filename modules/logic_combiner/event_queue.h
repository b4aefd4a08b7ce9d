// The older generation's queue of events handed over ahead of time: a singly
// linked list kept in time-stamp order (unsigned), events with equal stamps in
// the order they arrived. The instance owns every node. Handled nodes go onto
// a spare list and are reused by later events, so taking events off the queue
// during a process call never calls the allocator; all nodes are freed with
// the queue.
#pragma once

#include <cstdint>

#include "host_contract.h"

namespace legacy {

class SEModule_base;

// An operation of the instance that takes no arguments.
using ModuleOperation = void (*)(SEModule_base* module);

// A deferred call made by scheduleCall: the instance and the operation to run on it.
struct CallRecord {
    SEModule_base* instance = nullptr;
    ModuleOperation operation = nullptr;
};

struct EventNode {
    ModuleEvent event{};
    // Storage of the CallRecord a deferred-call node's `target` points to, so
    // it lives and dies with its node.
    CallRecord call{};
    EventNode* next = nullptr;
};

class EventQueue {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    // Queues a copy of `event` behind every node with a stamp at or before its
    // own. Null when no node could be had (the event is then dropped).
    EventNode* insert(const ModuleEvent& event);

    bool empty() const { return head_ == nullptr; }
    EventNode* front() const { return head_; }
    // Unlinks the head; the caller hands it back with recycle once handled.
    EventNode* popFront();
    void recycle(EventNode* node);

    // Every node stamped earlier than `clock` takes `clock` as its stamp. They
    // are a prefix of the list, so the order holds.
    void raiseEarlierTo(uint32_t clock);

private:
    static uint32_t stampOf(const EventNode* node) { return static_cast<uint32_t>(node->event.time_stamp); }
    static void freeList(EventNode* node);

    EventNode* head_ = nullptr;
    EventNode* tail_ = nullptr;  // events mostly arrive in order: appending needs no walk
    EventNode* spare_ = nullptr;
};

}  // namespace legacy
