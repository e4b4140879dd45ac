#pragma once

// Small fixed-capacity FIFOs of the pacer, so that a frame's trip allocates nothing.
#include <array>
#include <cstddef>
#include <vector>

struct AVFrame;

// At most kCapacity frames, oldest first; the owner frees what it removes.
class FrameQueue {
  public:
    static constexpr size_t kCapacity = 3;

    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    bool full() const { return count == kCapacity; }
    // The queue must not be full.
    void push(AVFrame* frame) {
        frames[(head + count) % kCapacity] = frame;
        ++count;
    }
    // The queue must not be empty.
    AVFrame* pop() {
        AVFrame* frame = frames[head];
        head = (head + 1) % kCapacity;
        --count;
        return frame;
    }

  private:
    std::array<AVFrame*, kCapacity> frames{};
    size_t head = 0;
    size_t count = 0;
};

// The last `length` queue-length samples (at least one), oldest first.
class QueueHistory {
  public:
    void setLength(size_t length) {
        samples.assign(length > 0 ? length : 1, 0);
        head = 0;
        count = 0;
    }
    size_t size() const { return count; }
    size_t length() const { return samples.size(); }
    bool anyAtMost(int value) const {
        for (size_t i = 0; i < count; ++i) {
            if (samples[(head + i) % samples.size()] <= value) {
                return true;
            }
        }
        return false;
    }
    void dropOldest() {
        head = (head + 1) % samples.size();
        --count;
    }
    // There must be room (size() < length()).
    void append(int sample) {
        samples[(head + count) % samples.size()] = sample;
        ++count;
    }

  private:
    std::vector<int> samples;
    size_t head = 0;
    size_t count = 0;
};
