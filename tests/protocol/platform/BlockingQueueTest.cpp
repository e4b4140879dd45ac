/*
 * Exercises a bounded queue whose links live inside the queued items, first on one thread and then
 * with real producer and consumer threads. The fixture opens a queue of capacity 2, and
 * QueueScript replays rows of operations against it, comparing results and returned pointers.
 * Further tests follow the chains that flushQueue, closeQueue and cleanupQueue return, and take a
 * static queue through repeated reopening and closing. The threaded tests check that entries
 * arrive in order under contention and that a blocked waitQueue can be released.
 */
#include "BlockingQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// The entry is embedded because the queue links this very storage: flushQueue is expected to
// return &items[0].entry with next pointing at &items[1].entry. An item therefore has to stay in
// place while it is queued. Only the threaded delivery test reads producer and sequence.
struct Item {
    QUEUE_ENTRY entry;
    int producer;
    int sequence;
};

class BlockingQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initQueue(&queue, 2), 0); }
    void TearDown() override { cleanupQueue(&queue); }

    BLOCKING_QUEUE queue;
    // One item more than the queue holds, so that a third offer can show QUEUE_FULL.
    Item items[3]{};
};

// One scripted step per row: the operation and the result it must give.
enum class Op { Offer, Poll, Peek, Wait, Drain, Shutdown, Wake, Count };
// For Drain, Shutdown and Wake the expected value is not read. For Offer, item indexes the
// fixture's array and must be 0 to 2; for the reading operations -1 skips the pointer comparison.
struct Step {
    Op op;
    int expected; // a QueueResult, or the count for Op::Count
    int item;     // the item offered, or the item expected back (-1: none)
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

class QueueScript : public BlockingQueueTest, public ::testing::WithParamInterface<Script> {};

TEST_P(QueueScript, GivesTheExpectedResults) {
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(index++);
        // Reset for each step, so a pointer left by an earlier read cannot satisfy the check at
        // the bottom.
        void* data = nullptr;
        switch (step.op) {
        case Op::Offer:
            EXPECT_EQ(offerQueue(&queue, &items[step.item], &items[step.item].entry), step.expected);
            // Moves on to the next step, past the pointer check; only Poll, Peek and Wait break
            // out of the switch to reach it.
            continue;
        case Op::Poll:
            EXPECT_EQ(pollQueue(&queue, &data), step.expected);
            break;
        case Op::Peek:
            EXPECT_EQ(peekQueue(&queue, &data), step.expected);
            break;
        case Op::Wait:
            // Blocks while the queue is open and empty with no wake-up pending, so a script may
            // wait only when an entry, a closed queue or a wake-up is there to end it.
            EXPECT_EQ(waitQueue(&queue, &data), step.expected);
            break;
        case Op::Drain:
            drainThenShutdownQueue(&queue);
            continue;
        case Op::Shutdown:
            shutdownQueue(&queue);
            continue;
        case Op::Wake:
            wakeQueueConsumer(&queue);
            continue;
        case Op::Count:
            EXPECT_EQ(queueCount(&queue), step.expected);
            continue;
        }
        if (step.item >= 0) {
            EXPECT_EQ(data, &items[step.item]);
        }
    }
}

// The scripts fix which state wins. A full queue that is draining answers QUEUE_CLOSED, not
// QUEUE_FULL. Draining still hands out items 0 and 1 before QUEUE_CLOSED, whereas shutdown hides
// item 0 at once. A wake-up sent while nobody waits is kept for the next wait and used up by it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, QueueScript,
    ::testing::Values(
        Script{"FullThenDraining",
               {{Op::Offer, QUEUE_OK, 0},
                {Op::Offer, QUEUE_OK, 1},
                {Op::Offer, QUEUE_FULL, 2},
                {Op::Count, 2, -1},
                {Op::Drain, 0, -1},
                {Op::Offer, QUEUE_CLOSED, 2}}},
        Script{"DrainHandsOutTheRestInOrder",
               {{Op::Offer, QUEUE_OK, 0},
                {Op::Offer, QUEUE_OK, 1},
                {Op::Drain, 0, -1},
                {Op::Wait, QUEUE_OK, 0},
                {Op::Peek, QUEUE_OK, 1},
                {Op::Wait, QUEUE_OK, 1},
                {Op::Wait, QUEUE_CLOSED, -1},
                {Op::Poll, QUEUE_CLOSED, -1}}},
        Script{"ShutdownWinsOverEntries",
               {{Op::Offer, QUEUE_OK, 0},
                {Op::Shutdown, 0, -1},
                {Op::Wait, QUEUE_CLOSED, -1},
                {Op::Poll, QUEUE_CLOSED, -1},
                {Op::Offer, QUEUE_CLOSED, 1}}},
        Script{"WakeIsOneShot",
               {{Op::Wake, 0, -1},
                {Op::Wait, QUEUE_WOKEN, -1},
                {Op::Offer, QUEUE_OK, 0},
                {Op::Wait, QUEUE_OK, 0}}},
        Script{"PollAndPeekOnEmptyOpenQueue",
               {{Op::Poll, QUEUE_EMPTY, -1},
                {Op::Peek, QUEUE_EMPTY, -1},
                {Op::Offer, QUEUE_OK, 0},
                {Op::Peek, QUEUE_OK, 0},
                {Op::Count, 1, -1},
                {Op::Poll, QUEUE_OK, 0},
                {Op::Count, 0, -1},
                {Op::Poll, QUEUE_EMPTY, -1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockingQueueTest, FlushAndCleanupReturnTheChainInOrder) {
    ASSERT_EQ(offerQueue(&queue, &items[0], &items[0].entry), QUEUE_OK);
    ASSERT_EQ(offerQueue(&queue, &items[1], &items[1].entry), QUEUE_OK);
    // Flushing empties the queue but leaves it open, which the later successful offer of item 2
    // depends on.
    QUEUE_ENTRY* chain = flushQueue(&queue);
    ASSERT_EQ(chain, &items[0].entry);
    ASSERT_EQ(chain->next, &items[1].entry);
    EXPECT_EQ(chain->next->next, nullptr);
    EXPECT_EQ(queueCount(&queue), 0);

    ASSERT_EQ(offerQueue(&queue, &items[2], &items[2].entry), QUEUE_OK);
    // A running total: two offers before the flush and one after it make 3, although only one
    // entry is queued now.
    EXPECT_EQ(queue.offered, 3);
    QUEUE_ENTRY* rest = cleanupQueue(&queue);
    EXPECT_EQ(rest, &items[2].entry);
    EXPECT_EQ(rest->next, nullptr);
    ASSERT_EQ(initQueue(&queue, 2), 0); // TearDown cleans up a fresh queue
}

// This queue is never passed to cleanupQueue; closeQueue returns it to the refusing state it
// started in, ready for another reopenQueue.
TEST(LifetimeQueueTest, StartsShutDownAndIsReopenedAndClosedInPlace) {
    static BLOCKING_QUEUE queue = lifetimeQueue();
    Item items[3]{};
    void* data = nullptr;
    EXPECT_EQ(offerQueue(&queue, &items[0], &items[0].entry), QUEUE_CLOSED);
    EXPECT_EQ(pollQueue(&queue, &data), QUEUE_CLOSED);
    EXPECT_EQ(waitQueue(&queue, &data), QUEUE_CLOSED);

    // The second round offers the same items again, which works because closeQueue has handed
    // their entries back. It also shows that nothing from the first round, entries or wake-up, is
    // left behind.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        reopenQueue(&queue, 2);
        EXPECT_EQ(pollQueue(&queue, &data), QUEUE_EMPTY);
        ASSERT_EQ(offerQueue(&queue, &items[0], &items[0].entry), QUEUE_OK);
        ASSERT_EQ(offerQueue(&queue, &items[1], &items[1].entry), QUEUE_OK);
        EXPECT_EQ(offerQueue(&queue, &items[2], &items[2].entry), QUEUE_FULL);
        // A wake-up nobody took does not outlive the use.
        wakeQueueConsumer(&queue);

        QUEUE_ENTRY* chain = closeQueue(&queue);
        ASSERT_EQ(chain, &items[0].entry);
        EXPECT_EQ(chain->next, &items[1].entry);
        EXPECT_EQ(chain->next->next, nullptr);
        EXPECT_EQ(queueCount(&queue), 0);
        EXPECT_EQ(offerQueue(&queue, &items[2], &items[2].entry), QUEUE_CLOSED);
        EXPECT_EQ(waitQueue(&queue, &data), QUEUE_CLOSED);
    }
}

struct Exchange {
    BLOCKING_QUEUE queue;
    int perProducer;
    std::atomic<int> producersLeft;
};

// The queue holds pointers into items, so the vector must reach its final size before the thread
// starts and must outlive the exchange.
struct Producer {
    Exchange* exchange;
    int id;
    std::vector<Item> items;
};

void produce(void* context) {
    auto* p = static_cast<Producer*>(context);
    for (Item& item : p->items) {
        // A full queue refuses: retry until the consumer makes room.
        while (offerQueue(&p->exchange->queue, &item, &item.entry) == QUEUE_FULL) {
            sched_yield();
        }
    }
    // The atomic decrement lets exactly one thread see 0: with four producers the results are 3,
    // 2, 1 and 0. Draining any earlier would turn the other producers' offers into QUEUE_CLOSED,
    // which ends their retry loop without delivering the item.
    if (--p->exchange->producersLeft == 0) {
        drainThenShutdownQueue(&p->exchange->queue);
    }
}

TEST(BlockingQueueThreads, FourProducersDeliverEveryEntryOnceAndInOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    Exchange exchange;
    // Room for 30 against 80000 entries in total, so producers can run into a full queue and have
    // to retry.
    ASSERT_EQ(initQueue(&exchange.queue, 30), 0);
    exchange.perProducer = kPerProducer;
    exchange.producersLeft = kProducers;

    std::vector<Producer> producers(kProducers);
    for (int p = 0; p < kProducers; p++) {
        producers[p].exchange = &exchange;
        producers[p].id = p;
        producers[p].items.resize(kPerProducer);
        for (int i = 0; i < kPerProducer; i++) {
            producers[p].items[i].producer = p;
            producers[p].items[i].sequence = i;
        }
    }
    std::vector<PLT_THREAD> threads(kProducers);
    for (int p = 0; p < kProducers; p++) {
        ASSERT_EQ(createThread("Producer", produce, &producers[p], &threads[p]), 0);
    }

    std::vector<int> next(kProducers, 0);
    int received = 0;
    void* data;
    int result;
    while ((result = waitQueue(&exchange.queue, &data)) == QUEUE_OK) {
        auto* item = static_cast<Item*>(data);
        // Entries of different producers may interleave freely, but each producer's own must
        // arrive as 0, 1, 2 and so on. A lost, repeated or reordered entry breaks the match with
        // next.
        ASSERT_EQ(item->sequence, next[item->producer]) << "producer " << item->producer;
        next[item->producer]++;
        received++;
    }
    EXPECT_EQ(result, QUEUE_CLOSED);
    // The last producer may still be inside drainThenShutdownQueue when the consumer sees
    // QUEUE_CLOSED, so all threads are joined before the queue is cleaned up.
    for (auto& t : threads) {
        joinThread(&t);
    }
    EXPECT_EQ(received, kProducers * kPerProducer);
    EXPECT_EQ(cleanupQueue(&exchange.queue), nullptr);
}

struct Sleeper {
    BLOCKING_QUEUE* queue;
    // Stays -1 until waitQueue has returned in the other thread.
    std::atomic<int> result{-1};
};

void waitOnce(void* context) {
    auto* s = static_cast<Sleeper*>(context);
    void* data;
    s->result = waitQueue(s->queue, &data);
}

TEST(BlockingQueueThreads, BlockedConsumerIsReleasedByShutdownCloseAndWake) {
    enum class Release { Shutdown, Close, Wake };
    for (Release release : {Release::Shutdown, Release::Close, Release::Wake}) {
        int result = release == Release::Wake ? QUEUE_WOKEN : QUEUE_CLOSED;
        BLOCKING_QUEUE queue;
        ASSERT_EQ(initQueue(&queue, 4), 0);
        Sleeper sleeper;
        sleeper.queue = &queue;
        PLT_THREAD thread;
        ASSERT_EQ(createThread("Consumer", waitOnce, &sleeper, &thread), 0);
        // Gives the consumer time to block. If it starts later the outcome is the same, since a
        // shutdown, a close and an untaken wake-up are all still seen by a later wait.
        sleepMs(20);
        EXPECT_EQ(sleeper.result, -1);
        if (release == Release::Shutdown) {
            shutdownQueue(&queue);
        } else if (release == Release::Close) {
            EXPECT_EQ(closeQueue(&queue), nullptr);
        } else {
            wakeQueueConsumer(&queue);
        }
        // The queue and the sleeper are locals of this loop pass, so the thread must have finished
        // before they are cleaned up and destroyed.
        joinThread(&thread);
        EXPECT_EQ(sleeper.result, result);
        cleanupQueue(&queue);
    }
}

} // namespace
