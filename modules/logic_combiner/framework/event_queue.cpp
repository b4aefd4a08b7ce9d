/*
 * Keeps events in a sorted singly linked list drawn from the fixed pool. The constructor puts
 * every pool node on the spare list, insert takes one and links it by unsigned stamp, and popFront
 * unlinks the head until recycle returns it.
 */
#include "event_queue.h"

namespace older {

EventQueue::EventQueue() {
    for (EventNode& node : m_pool) recycle(&node);
}

EventNode* EventQueue::insert(const ModuleEvent& event) {
    EventNode* node = m_spare;
    if (node == nullptr) return nullptr;  // the pool is used up
    m_spare = node->next;
    node->event = event;
    node->call = CallRecord{};
    node->next = nullptr;

    const uint32_t stamp = stampOf(node);
    if (m_head == nullptr) {
        m_head = m_tail = node;
    } else if (stampOf(m_tail) <= stamp) {
        m_tail->next = node;
        m_tail = node;
    } else if (stamp < stampOf(m_head)) {
        node->next = m_head;
        m_head = node;
    } else {
        // The tail's stamp is above this one and the head's is not, so before->next is never null;
        // equal stamps are passed, keeping arrival order.
        EventNode* before = m_head;
        while (stampOf(before->next) <= stamp) before = before->next;  // ends before the tail
        node->next = before->next;
        before->next = node;
    }
    return node;
}

EventNode* EventQueue::popFront() {
    EventNode* node = m_head;
    if (node == nullptr) return nullptr;
    m_head = node->next;
    if (m_head == nullptr) m_tail = nullptr;
    node->next = nullptr;
    return node;
}

void EventQueue::recycle(EventNode* node) {
    if (node == nullptr) return;
    node->next = m_spare;  // cleared when insert takes it again
    m_spare = node;
}

void EventQueue::raiseEarlierTo(uint32_t clock) {
    // Stops at the first node not earlier: with clock 100, stamps 40, 90, 120 become 100, 100,
    // 120.
    for (EventNode* node = m_head; node != nullptr && stampOf(node) < clock; node = node->next)
        node->event.time_stamp = static_cast<int32_t>(clock);
}

}  // namespace older
