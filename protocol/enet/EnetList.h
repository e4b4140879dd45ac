// Circular doubly linked list with a sentinel, for the transport's queues. A record is put on a list by
// the node that is its first member; the list never owns what it links.
#pragma once

struct ENET_LIST_NODE {
    ENET_LIST_NODE* next;
    ENET_LIST_NODE* previous;
};

struct ENET_LIST {
    ENET_LIST_NODE sentinel;
};

inline void enetListClear(ENET_LIST* list) {
    list->sentinel.next = &list->sentinel;
    list->sentinel.previous = &list->sentinel;
}
inline ENET_LIST_NODE* enetListBegin(ENET_LIST* list) {
    return list->sentinel.next;
}
inline ENET_LIST_NODE* enetListEnd(ENET_LIST* list) {
    return &list->sentinel;
}
inline ENET_LIST_NODE* enetListBack(ENET_LIST* list) {
    return list->sentinel.previous;
}
inline bool enetListEmpty(const ENET_LIST* list) {
    return list->sentinel.next == &list->sentinel;
}

// Links node in front of position.
inline void enetListInsert(ENET_LIST_NODE* position, ENET_LIST_NODE* node) {
    node->previous = position->previous;
    node->next = position;
    position->previous->next = node;
    position->previous = node;
}

inline void enetListPushBack(ENET_LIST* list, ENET_LIST_NODE* node) {
    enetListInsert(&list->sentinel, node);
}

// Unlinks node and returns it.
inline ENET_LIST_NODE* enetListRemove(ENET_LIST_NODE* node) {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    return node;
}

// Moves the run [first, last] (both included, in order) in front of position.
inline void enetListMove(ENET_LIST_NODE* position, ENET_LIST_NODE* first, ENET_LIST_NODE* last) {
    first->previous->next = last->next;
    last->next->previous = first->previous;
    first->previous = position->previous;
    last->next = position;
    first->previous->next = first;
    position->previous = last;
}

// The record whose first member is node.
template <typename T> inline T* enetListRecord(ENET_LIST_NODE* node) {
    return reinterpret_cast<T*>(node);
}
