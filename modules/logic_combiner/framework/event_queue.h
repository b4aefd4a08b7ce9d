// The older generation's queue of events handed over ahead of time: a singly
// linked list kept in time-stamp order (unsigned), events with equal stamps in
// the order they arrived. Its nodes are a fixed pool inside the instance, so
// neither handing an event over nor taking it off the queue during a process
// call ever calls the allocator. A host that keeps more events waiting than
// the pool holds has the surplus dropped.
#pragma once

#include <array>
#include <cstdint>

#include "host_contract.h"

namespace older {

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
    // Events that can wait at once; far more than a host queues for a block.
    static constexpr int32_t kCapacity = 1024;

    EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Queues a copy of `event` behind every node with a stamp at or before its
    // own. Null when no node could be had (the event is then dropped).
    EventNode* insert(const ModuleEvent& event);

    bool empty() const { return m_head == nullptr; }
    EventNode* front() const { return m_head; }
    // Unlinks the head; the caller hands it back with recycle once handled.
    EventNode* popFront();
    void recycle(EventNode* node);

    // Every node stamped earlier than `clock` takes `clock` as its stamp. They
    // are a prefix of the list, so the order holds.
    void raiseEarlierTo(uint32_t clock);

private:
    static uint32_t stampOf(const EventNode* node) { return static_cast<uint32_t>(node->event.time_stamp); }

    std::array<EventNode, kCapacity> m_pool{};

    EventNode* m_head = nullptr;
    EventNode* m_tail = nullptr;  // events mostly arrive in order: appending needs no walk
    EventNode* m_spare = nullptr;
};

}  // namespace older
