#include "event_queue.h"

namespace older {

EventQueue::EventQueue() {
    for (EventNode& node : pool_) recycle(&node);
}

EventNode* EventQueue::insert(const ModuleEvent& event) {
    EventNode* node = spare_;
    if (node == nullptr) return nullptr;  // the pool is used up
    spare_ = node->next;
    node->event = event;
    node->call = CallRecord{};
    node->next = nullptr;

    const uint32_t stamp = stampOf(node);
    if (head_ == nullptr) {
        head_ = tail_ = node;
    } else if (stampOf(tail_) <= stamp) {
        tail_->next = node;
        tail_ = node;
    } else if (stamp < stampOf(head_)) {
        node->next = head_;
        head_ = node;
    } else {
        EventNode* before = head_;
        while (stampOf(before->next) <= stamp) before = before->next;  // ends before the tail
        node->next = before->next;
        before->next = node;
    }
    return node;
}

EventNode* EventQueue::popFront() {
    EventNode* node = head_;
    if (node == nullptr) return nullptr;
    head_ = node->next;
    if (head_ == nullptr) tail_ = nullptr;
    node->next = nullptr;
    return node;
}

void EventQueue::recycle(EventNode* node) {
    if (node == nullptr) return;
    node->next = spare_;  // cleared when insert takes it again
    spare_ = node;
}

void EventQueue::raiseEarlierTo(uint32_t clock) {
    for (EventNode* node = head_; node != nullptr && stampOf(node) < clock; node = node->next)
        node->event.time_stamp = static_cast<int32_t>(clock);
}

}  // namespace older
