// The coder's interface on its own: creation limits, argument errors, the outcome of each kind of loss in
// a 4 + 2 block whose parity ISA-L made, the parity rows, fixed parity rows, and concurrent first use.
#include "ReedSolomon.h"
#include "IsalHost.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <thread>

namespace {

struct CoderDeleter {
    void operator()(REED_SOLOMON* rs) const { rsFree(rs); }
};
using Coder = std::unique_ptr<REED_SOLOMON, CoderDeleter>;

struct CreateCase {
    const char* name;
    int data;
    int parity;
    bool created;
};

class Create : public testing::TestWithParam<CreateCase> {};

TEST_P(Create, AcceptsOnlyShardCountsOfOneBlock) {
    Coder rs(rsCreate(GetParam().data, GetParam().parity));
    EXPECT_EQ(rs != nullptr, GetParam().created);
}

INSTANTIATE_TEST_SUITE_P(Counts, Create,
                         testing::Values(CreateCase{"TwoHundredFiftySixShards", 255, 1, false},
                                         CreateCase{"TwoHundredFiftyFiveShards", 254, 1, true},
                                         CreateCase{"ManyParity", 1, 254, true},
                                         CreateCase{"ManyParityTooMany", 1, 255, false},
                                         CreateCase{"Audio", 4, 2, true}, CreateCase{"NoData", 0, 2, false},
                                         CreateCase{"NoParity", 4, 0, false},
                                         CreateCase{"NegativeData", -1, 2, false},
                                         CreateCase{"NegativeParity", 4, -1, false}),
                         [](const auto& info) { return info.param.name; });

// A 4 + 2 block of 100-byte shards, host parity from ISA-L.
class AudioShapedBlock : public testing::Test {
  protected:
    std::mt19937 random{7};
    HostBlock block{4, 2, 100, isalCauchyRows(4, 2), random};
    Coder rs{rsCreate(4, 2)};
};

struct LossCase {
    const char* name;
    std::vector<int> lost;
    int result;
};

class Losses : public AudioShapedBlock, public testing::WithParamInterface<LossCase> {};

// On success every data shard holds what was sent and the buffers of lost parity still hold their garbage;
// on failure no buffer was touched. Present shards are never written.
TEST_P(Losses, RebuildDataOrFailWithoutTouchingBuffers) {
    block.lose(GetParam().lost, random);
    const auto before = block.received;
    auto shards = block.pointers();

    ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), block.marks.data(), 6, 100), GetParam().result);

    for (int i = 0; i < 6; ++i) {
        const bool rebuilt = GetParam().result == 0 && i < 4 && block.marks[i];
        EXPECT_EQ(block.received[i], rebuilt ? block.sent[i] : before[i]) << "shard " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FourPlusTwo, Losses,
    testing::Values(LossCase{"NothingLost", {}, 0}, LossCase{"OneDataFromFirstParity", {1, 5}, 0},
                    LossCase{"OneDataFromSecondParity", {2, 4}, 0}, LossCase{"FirstAndLastData", {0, 3}, 0},
                    LossCase{"ParityOnly", {4, 5}, 0}, LossCase{"ThreeData", {0, 1, 2}, -1},
                    LossCase{"TwoDataOneParity", {0, 2, 4}, -1}, LossCase{"OneDataBothParity", {1, 4, 5}, -1},
                    LossCase{"AllData", {0, 1, 2, 3}, -1}),
    [](const auto& info) { return info.param.name; });

struct ArgumentCase {
    const char* name;
    bool nullCoder;
    bool nullShards;
    bool nullMarks;
    int nullShard; // index of a shard pointer set to null, or -1
    int shardCount;
    int shardSize;
};

class Arguments : public AudioShapedBlock, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(Arguments, AreRefusedBeforeAnyBufferIsTouched) {
    const ArgumentCase& c = GetParam();
    block.lose({1}, random);
    const auto before = block.received;
    auto shards = block.pointers();
    if (c.nullShard >= 0) {
        shards[c.nullShard] = nullptr;
    }

    EXPECT_EQ(rsReconstruct(c.nullCoder ? nullptr : rs.get(), c.nullShards ? nullptr : shards.data(),
                            c.nullMarks ? nullptr : block.marks.data(), c.shardCount, c.shardSize),
              -1);
    EXPECT_EQ(block.received, before);
}

INSTANTIATE_TEST_SUITE_P(Refused, Arguments,
                         testing::Values(ArgumentCase{"NullCoder", true, false, false, -1, 6, 100},
                                         ArgumentCase{"NullShardArray", false, true, false, -1, 6, 100},
                                         ArgumentCase{"NullMarks", false, false, true, -1, 6, 100},
                                         ArgumentCase{"NullLostDataShard", false, false, false, 1, 6, 100},
                                         ArgumentCase{"NullPresentDataShard", false, false, false, 0, 6, 100},
                                         ArgumentCase{"NullParityShard", false, false, false, 5, 6, 100},
                                         ArgumentCase{"TooFewShards", false, false, false, -1, 5, 100},
                                         ArgumentCase{"ZeroSize", false, false, false, -1, 6, 0},
                                         ArgumentCase{"NegativeSize", false, false, false, -1, 6, -1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AudioShapedBlock, UsesOnlyTheBlocksShardsOfALongerArray) {
    block.lose({0, 2}, random);
    auto shards = block.pointers();
    shards.push_back(nullptr);
    std::vector<uint8_t> marks = block.marks;
    marks.push_back(1);

    ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), marks.data(), 7, 100), 0);
    EXPECT_EQ(block.received[0], block.sent[0]);
    EXPECT_EQ(block.received[2], block.sent[2]);
}

// A block whose only non-zero data byte is a 1 in shard j has P[i][j] as parity i. So a lost shard j,
// rebuilt from parity i holding the expected P[i][j] alone, must come back as 1.
TEST(ParityRows, FourPlusTwoRowsAreTheCauchyRows) {
    const uint8_t expected[2][4] = {{gf_inv(2), gf_inv(3), gf_inv(4), gf_inv(5)},
                                    {gf_inv(3), gf_inv(2), gf_inv(5), gf_inv(4)}};
    Coder rs(rsCreate(4, 2));
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) {
            uint8_t bytes[6] = {};
            bytes[4 + i] = expected[i][j];
            uint8_t* shards[6] = {&bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5]};
            uint8_t marks[6] = {};
            marks[j] = 1;
            marks[4 + (1 - i)] = 1;
            ASSERT_EQ(rsReconstruct(rs.get(), shards, marks, 6, 1), 0);
            EXPECT_EQ(bytes[j], 1) << "P[" << i << "][" << j << "]";
        }
    }
}

const std::vector<uint8_t> kAudioRows = {0x77, 0x40, 0x38, 0x0E, 0xC7, 0xA7, 0x0D, 0x6C};

// Every pattern of losses among the six shards, against parity ISA-L made with the fixed rows.
TEST(FixedParityRows, RebuildEveryRecoverablePatternOfTheAudioBlock) {
    Coder rs(rsCreate(4, 2));
    ASSERT_EQ(rsSetParityRows(rs.get(), kAudioRows.data(), 8), 0);
    std::mt19937 random(11);
    for (int pattern = 0; pattern < 64; ++pattern) {
        HostBlock block(4, 2, 200, kAudioRows, random);
        std::vector<int> lost;
        int lostData = 0;
        int lostParity = 0;
        for (int i = 0; i < 6; ++i) {
            if (pattern & (1 << i)) {
                lost.push_back(i);
                (i < 4 ? lostData : lostParity)++;
            }
        }
        block.lose(lost, random);
        auto shards = block.pointers();
        const int expected = lostData <= 2 - lostParity ? 0 : -1;
        ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), block.marks.data(), 6, 200), expected)
            << "pattern " << pattern;
        for (int j = 0; expected == 0 && j < 4; ++j) {
            EXPECT_EQ(block.received[j], block.sent[j]) << "pattern " << pattern << " shard " << j;
        }
    }
}

TEST(FixedParityRows, WrongArgumentsLeaveTheCoderAsItWas) {
    Coder rs(rsCreate(4, 2));
    EXPECT_EQ(rsSetParityRows(nullptr, kAudioRows.data(), 8), -1);
    EXPECT_EQ(rsSetParityRows(rs.get(), nullptr, 8), -1);
    EXPECT_EQ(rsSetParityRows(rs.get(), kAudioRows.data(), 7), -1);
    EXPECT_EQ(rsSetParityRows(rs.get(), kAudioRows.data(), 9), -1);

    std::mt19937 random(3);
    HostBlock block(4, 2, 50, isalCauchyRows(4, 2), random);
    block.lose({0, 3}, random);
    auto shards = block.pointers();
    ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), block.marks.data(), 6, 50), 0);
    EXPECT_EQ(block.received[0], block.sent[0]);
    EXPECT_EQ(block.received[3], block.sent[3]);
}

// Two equal parity rows cannot tell two lost shards apart: the decoder must say so instead of returning
// wrong data as rebuilt. One lost shard is still rebuilt.
TEST(FixedParityRows, ASingularSystemIsReportedAsFailure) {
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 1, 2, 3, 4};
    Coder rs(rsCreate(4, 2));
    ASSERT_EQ(rsSetParityRows(rs.get(), rows.data(), 8), 0);
    std::mt19937 random(5);

    HostBlock two(4, 2, 64, rows, random);
    two.lose({1, 2}, random);
    const auto before = two.received;
    auto shards = two.pointers();
    EXPECT_EQ(rsReconstruct(rs.get(), shards.data(), two.marks.data(), 6, 64), -1);
    EXPECT_EQ(two.received, before) << "a failed rebuild wrote into the buffers";

    HostBlock one(4, 2, 64, rows, random);
    one.lose({2, 4}, random);
    shards = one.pointers();
    ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), one.marks.data(), 6, 64), 0);
    EXPECT_EQ(one.received[2], one.sent[2]);
}

// One coder keeps the decode matrices of its last few loss patterns: patterns that come back, more
// patterns than it keeps, and new parity rows for a pattern it has seen must each give the sent data.
TEST(RepeatedLosses, EveryPatternRebuildsTheSentDataAgain) {
    const std::vector<std::vector<int>> patterns = {{0, 3},  {1, 2},  {0, 3}, {5, 7}, {2, 9},
                                                    {0, 12}, {4, 13}, {1, 2}, {3},    {0, 3}};
    Coder rs(rsCreate(10, 4));
    std::mt19937 random(21);
    for (int round = 0; round < 2; ++round) {
        for (size_t p = 0; p < patterns.size(); ++p) {
            HostBlock block(10, 4, 80, isalCauchyRows(10, 4), random);
            block.lose(patterns[p], random);
            auto shards = block.pointers();
            ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), block.marks.data(), 14, 80), 0)
                << "pattern " << p;
            for (int j = 0; j < 10; ++j) {
                ASSERT_EQ(block.received[j], block.sent[j])
                    << "round " << round << " pattern " << p << " shard " << j;
            }
        }
    }

    std::vector<uint8_t> rows = isalCauchyRows(10, 4);
    std::reverse(rows.begin(), rows.end());
    ASSERT_EQ(rsSetParityRows(rs.get(), rows.data(), int(rows.size())), 0);
    HostBlock block(10, 4, 80, rows, random);
    block.lose(patterns[0], random);
    auto shards = block.pointers();
    ASSERT_EQ(rsReconstruct(rs.get(), shards.data(), block.marks.data(), 14, 80), 0);
    EXPECT_EQ(block.received, block.sent);
}

// The audio and video receive threads may create their first coders at the same moment; each must get
// working tables (run under TSan to see the fill race-free).
TEST(FirstUse, ConcurrentFirstCoders) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<int> rebuilt(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            const int data = t % 2 ? 4 : 30;
            const int parity = t % 2 ? 2 : 6;
            HostBlock block(data, parity, 300, isalCauchyRows(data, parity), random);
            block.lose({0, data - 1}, random);
            auto shards = block.pointers();
            start.arrive_and_wait();
            Coder rs(rsCreate(data, parity));
            rebuilt[t] =
                rs && rsReconstruct(rs.get(), shards.data(), block.marks.data(), data + parity, 300) == 0 &&
                block.received == block.sent;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(rebuilt[t]) << "thread " << t;
    }
}

} // namespace
