// Every kernel family: the field tables against ISA-L, each family's kernels against ISA-L's multiply, and
// each family's coder against parity that ISA-L made as the host. Families this processor cannot run are
// skipped with a message; the tables they would use are checked all the same.
#include "CpuFeatures.h"
#include "GfTables.h"
#include "IsalHost.h"
#include "ReedSolomon.h"
#include "ReedSolomonTesting.h"
#include "RsKernels.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <sstream>
#include <string>

namespace {

// The order is the expected order of preference: PreferredFamilyIsTheFirstSupportedOne takes the
// first entry that can run. A new family has to go in at its rank, and into familyName as well.
const RsKernelFamily kFamilies[] = {RS_FAMILY_AVX512_GFNI, RS_FAMILY_AVX512,     RS_FAMILY_AVX2_GFNI,
                                    RS_FAMILY_AVX2,        RS_FAMILY_SSSE3_GFNI, RS_FAMILY_SSSE3,
                                    RS_FAMILY_PORTABLE};

// The results become parts of GoogleTest names, so they must be distinct and hold only letters and
// digits.
const char* familyName(RsKernelFamily family) {
    switch (family) {
    case RS_FAMILY_AVX512_GFNI:
        return "Avx512Gfni";
    case RS_FAMILY_AVX512:
        return "Avx512";
    case RS_FAMILY_AVX2_GFNI:
        return "Avx2Gfni";
    case RS_FAMILY_AVX2:
        return "Avx2";
    case RS_FAMILY_SSSE3_GFNI:
        return "Ssse3Gfni";
    case RS_FAMILY_SSSE3:
        return "Ssse3";
    case RS_FAMILY_PORTABLE:
        return "Portable";
    }
    return "?";
}

TEST(FieldTables, ProductAndInverseMatchIsal) {
    // The loops cover all 65536 products. The inverse check includes 0, which has no true inverse,
    // so the table must follow ISA-L's convention there.
    const GfTables& gf = gfTables();
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(gf.product[a][b], gf_mul(uint8_t(a), uint8_t(b))) << a << "·" << b;
        }
        EXPECT_EQ(gf.inverse[a], gf_inv(uint8_t(a))) << "inverse of " << a;
    }
}

// What a byte shuffle does with the nibble tables: c·b = low[c][b & 15] ^ high[c][b >> 4].
TEST(FieldTables, NibbleTablesMultiplyLikeTheProductTable) {
    const GfTables& gf = gfTables();
    for (int c = 0; c < 256; ++c) {
        for (int b = 0; b < 256; ++b) {
            // Each coefficient has 32 entries: 0 to 15 for the low nibble, 16 to 31 for the high
            // one. Multiplication distributes over XOR, so b = 0x53 is looked up as entry 3 and
            // entry 16 + 5 = 21, and the two are XORed.
            ASSERT_EQ(gf.nibble[c][b & 15] ^ gf.nibble[c][16 + (b >> 4)], gf.product[c][b]) << c << "·" << b;
        }
    }
}

// What GF2P8AFFINEQB computes with constant 0: result bit i = parity(matrix byte (7 - i) AND x).
uint8_t affineTransform(uint64_t matrix, uint8_t x) {
    uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        // The row for result bit 0 is the top byte of the matrix and the row for bit 7 the lowest.
        // The identity is therefore 0x0102040810204080: for i = 0 the row is 0x01, which picks bit
        // 0 of x.
        const uint8_t row = uint8_t(matrix >> (8 * (7 - i)));
        result |= uint8_t(__builtin_parity(row & x) << i);
    }
    return result;
}

TEST(FieldTables, AffineMatricesMultiplyLikeTheProductTable) {
    const GfTables& gf = gfTables();
    for (int c = 0; c < 256; ++c) {
        for (int x = 0; x < 256; ++x) {
            // Multiplying by a constant is linear over single bits, so one 8×8 bit matrix can
            // stand for it. All 256 inputs are compared, not just the eight single bits.
            ASSERT_EQ(affineTransform(gf.affine[c], uint8_t(x)), gf.product[c][x]) << c << "·" << x;
        }
    }
}

TEST(FamilyChoice, PreferredFamilyIsTheFirstSupportedOne) {
    const RsKernelFamily* first =
        std::find_if(std::begin(kFamilies), std::end(kFamilies), [](auto f) { return rsFamilySupported(f); });
    // Must hold before first is dereferenced below.
    ASSERT_NE(first, std::end(kFamilies));
    EXPECT_EQ(rsPreferredFamily(), *first);
    // A coder made without naming a family has to end up with the same choice.
    REED_SOLOMON* rs = rsCreate(4, 2);
    EXPECT_EQ(rsCoderFamily(rs), *first);
    rsFree(rs);
}

// The kernel's view of this processor (it too drops features whose register state it does not save).
TEST(FamilyChoice, FeaturesAgreeWithProcCpuinfo) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // rfind with position 0 tests only the start of the line. If the file cannot be opened, line
    // stays empty and the test skips; the same follows when the reads run past the last newline
    // without finding the flags.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty()) {
        GTEST_SKIP() << "no /proc/cpuinfo flags here";
    }
    std::istringstream words(line.substr(line.find(':') + 1));
    // Whole words are compared, so a flag is not found inside a longer name that contains it. The
    // empty braces make the end iterator of the stream.
    const std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
    const CpuFeatures& cpu = cpuFeatures();
    EXPECT_EQ(cpu.ssse3, flags.count("ssse3") == 1);
    EXPECT_EQ(cpu.avx2, flags.count("avx2") == 1);
    EXPECT_EQ(cpu.avx512f, flags.count("avx512f") == 1);
    EXPECT_EQ(cpu.avx512bw, flags.count("avx512bw") == 1);
    EXPECT_EQ(cpu.gfni, flags.count("gfni") == 1);
}

// Bits of CPUID leaf 1, register ECX. OSXSAVE says that the OS has enabled XGETBV, without which
// the saved register state cannot be asked for.
constexpr uint32_t kSsse3 = 1u << 9, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr uint32_t kLeaf1 = kSsse3 | kOsxsave | kAvx;
// CPUID leaf 7: the first three are bits of EBX, but GFNI is a bit of ECX, so it goes into a
// separate word in the cases below.
constexpr uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30, kGfni = 1u << 8;
// XCR0 masks: 0x7 is x87, SSE and AVX state, and 0xE7 adds the three AVX-512 parts (mask registers
// and both ZMM parts). The 0x3 used in some cases has no AVX state.
constexpr uint64_t kYmmState = 0x7, kZmmState = 0xE7;

// One invented processor and the family it should get. The words are, in order, the highest CPUID
// leaf, leaf 1 ECX, leaf 7 EBX, leaf 7 ECX and XCR0.
struct ChoiceCase {
    const char* name;
    CpuidWords words;
    RsKernelFamily family;
};

class FamilyForFeatures : public testing::TestWithParam<ChoiceCase> {};

// Features count only when the OS saves their registers: a virtual machine may report AVX2 or AVX-512
// while the OS state for them is off, and those kernels would die on their first instruction.
TEST_P(FamilyForFeatures, TakesTheFirstFamilyTheProcessorAndOsCanRun) {
    if (rsKernelTable(RS_FAMILY_SSSE3) == nullptr) {
        GTEST_SKIP() << "this build has no x86 kernels";
    }
    // Works on the given words alone, so AVX-512 choices are checked even on a processor without
    // AVX-512; no kernel runs here.
    EXPECT_EQ(rsBestFamilyFor(cpuFeaturesFrom(GetParam().words)), GetParam().family);
}

// Most cases take one requirement away and expect the next family that still fits. With XCR0 at
// 0x3, AVX2 is reported but its state is not saved, so SSSE3 is due. AVX-512F without BW falls
// back to AVX2, yet with GFNI it still gets the AVX-512 GFNI family, which therefore must not
// depend on BW. A highest leaf of 1 makes the leaf 7 words meaningless, and a highest leaf of 0
// does the same for leaf 1 and leaves the portable family.
INSTANTIATE_TEST_SUITE_P(
    Cpuid, FamilyForFeatures,
    testing::Values(
        ChoiceCase{"Avx2", {7, kLeaf1, kAvx2, 0, kYmmState}, RS_FAMILY_AVX2},
        ChoiceCase{"Avx2WithoutOsYmmState", {7, kLeaf1, kAvx2, 0, 0x3}, RS_FAMILY_SSSE3},
        ChoiceCase{"Avx2WithoutOsxsave", {7, kLeaf1 & ~kOsxsave, kAvx2, 0, kYmmState}, RS_FAMILY_SSSE3},
        ChoiceCase{"Avx2WithoutAvx", {7, kLeaf1 & ~kAvx, kAvx2, 0, kYmmState}, RS_FAMILY_SSSE3},
        ChoiceCase{"Avx2Gfni", {7, kLeaf1, kAvx2, kGfni, kYmmState}, RS_FAMILY_AVX2_GFNI},
        ChoiceCase{
            "Avx512Gfni", {7, kLeaf1, kAvx2 | kAvx512f | kAvx512bw, kGfni, kZmmState}, RS_FAMILY_AVX512_GFNI},
        ChoiceCase{"Avx512", {7, kLeaf1, kAvx2 | kAvx512f | kAvx512bw, 0, kZmmState}, RS_FAMILY_AVX512},
        ChoiceCase{"Avx512fWithoutBw", {7, kLeaf1, kAvx2 | kAvx512f, 0, kZmmState}, RS_FAMILY_AVX2},
        ChoiceCase{"Avx512fWithoutBwWithGfni",
                   {7, kLeaf1, kAvx2 | kAvx512f, kGfni, kZmmState},
                   RS_FAMILY_AVX512_GFNI},
        ChoiceCase{"Avx512WithoutOsZmmState",
                   {7, kLeaf1, kAvx2 | kAvx512f | kAvx512bw, kGfni, kYmmState},
                   RS_FAMILY_AVX2_GFNI},
        ChoiceCase{"Ssse3Gfni", {7, kSsse3 | kOsxsave, 0, kGfni, 0x3}, RS_FAMILY_SSSE3_GFNI},
        ChoiceCase{"Leaf7AboveHighestLeaf",
                   {1, kLeaf1, kAvx2 | kAvx512f | kAvx512bw, kGfni, kZmmState},
                   RS_FAMILY_SSSE3},
        ChoiceCase{"NoSsse3", {7, 0, 0, 0, 0}, RS_FAMILY_PORTABLE},
        ChoiceCase{"NoLeaf1", {0, kLeaf1, kAvx2, kGfni, kYmmState}, RS_FAMILY_PORTABLE}),
    [](const auto& info) { return info.param.name; });

// Fixture for the tests that run real kernels, once per family. A skip in SetUp keeps the test
// body from running, so the bodies use kernels only for a supported family.
class Family : public testing::TestWithParam<RsKernelFamily> {
  protected:
    void SetUp() override {
        gfTables();
        if (!rsFamilySupported(GetParam())) {
            GTEST_SKIP() << familyName(GetParam())
                         << " kernels cannot run on this processor (or are not built for it); its tables are "
                            "checked by FieldTables";
        }
        kernels = rsKernelTable(GetParam());
    }

    const RsKernelTable* kernels = nullptr;
    // A fixed seed, and GoogleTest builds a new fixture for each test, so a failure repeats with
    // the same data when that test runs alone.
    std::mt19937 random{42};

    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(n);
        std::generate(v.begin(), v.end(), [&] { return uint8_t(random()); });
        return v;
    }
};

// Every length up to a few registers of the widest family, and a shard, at an odd offset so that nothing
// is aligned; coefficients 0, 1 and random ones.
std::vector<size_t> kernelLengths() {
    // 1 to 200 goes past three 64-byte registers (192) with a tail of 8, so every remainder of
    // each register width turns up.
    std::vector<size_t> lengths(200);
    std::iota(lengths.begin(), lengths.end(), 1);
    lengths.push_back(1392);
    return lengths;
}

TEST_P(Family, SingleBufferKernelsMatchIsalMultiply) {
    for (size_t n : kernelLengths()) {
        // 0 must clear and 1 must copy, which are the values a kernel might treat specially; 255
        // has every bit set.
        for (uint8_t c : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(random()), uint8_t(255)}) {
            // One spare byte in front: the kernels get data() + 1, and index 0 takes no part in
            // the product.
            const auto x = bytes(n + 1);
            const auto y = bytes(n + 1);
            std::vector<uint8_t> product(n + 1), sum(n + 1);
            for (size_t i = 1; i <= n; ++i) {
                product[i] = gf_mul(c, x[i]);
                sum[i] = y[i] ^ product[i];
            }
            // mulAdd adds to what is there, so out begins as y and must end as y ^ c·x.
            auto out = y;
            kernels->mulAdd(out.data() + 1, x.data() + 1, c, n);
            ASSERT_TRUE(std::equal(out.begin() + 1, out.end(), sum.begin() + 1))
                << "mulAdd n=" << n << " c=" << +c;
            // Filled with y again: mul has to overwrite, and any old content left in or mixed in
            // would show.
            out = y;
            kernels->mul(out.data() + 1, x.data() + 1, c, n);
            ASSERT_TRUE(std::equal(out.begin() + 1, out.end(), product.begin() + 1))
                << "mul n=" << n << " c=" << +c;
            out = x;
            kernels->scale(out.data() + 1, c, n);
            ASSERT_TRUE(std::equal(out.begin() + 1, out.end(), product.begin() + 1))
                << "scale n=" << n << " c=" << +c;
            // scale changes its buffer in place, so the spare byte must still be that of x.
            ASSERT_EQ(out[0], x[0]) << "scale wrote before the buffer";
        }
    }
}

// Output counts below, at and above each family's group of registers, lengths around one and two
// registers of each width, with separate, in-place and no bases (a null base sums alone).
enum class BaseKind { Separate, InPlace, None };

TEST_P(Family, DotAddMatchesIsalMultiply) {
    const size_t lengths[] = {1, 15, 17, 63, 64, 65, 100, 127, 128, 130, 200, 1392};
    for (size_t n : lengths) {
        for (int outCount : {1, 3, 4, 5, 8, 9, 17}) {
            // With no inputs, dotAdd must give back the base, or zeros when there is none.
            for (int inCount : {0, 1, 6}) {
                for (BaseKind kind : {BaseKind::Separate, BaseKind::InPlace, BaseKind::None}) {
                    const bool inPlace = kind == BaseKind::InPlace;
                    std::vector<std::vector<uint8_t>> in(inCount), base(outCount), out(outCount),
                        expected(outCount);
                    std::vector<const uint8_t*> inPointers, basePointers;
                    std::vector<uint8_t*> outPointers;
                    // One row per output: with 6 inputs, output 2 uses coefficients 12 to 17.
                    const auto coefficients = bytes(size_t(outCount) * inCount);
                    for (auto& v : in) {
                        v = bytes(n);
                        // Taken after the assignment, which replaces the vector's storage; the
                        // pointers stay good because the outer vector is not resized.
                        inPointers.push_back(v.data());
                    }
                    for (int k = 0; k < outCount; ++k) {
                        base[k] = bytes(n);
                        // Without a base the sum starts from zeros, otherwise from a copy of the
                        // base.
                        expected[k] = kind == BaseKind::None ? std::vector<uint8_t>(n) : base[k];
                        for (int j = 0; j < inCount; ++j) {
                            for (size_t i = 0; i < n; ++i) {
                                expected[k][i] ^= gf_mul(coefficients[k * inCount + j], in[j][i]);
                            }
                        }
                        // Random content when not in place, so that a byte the kernel fails to
                        // write, or adds to instead of setting, differs from the expected sum.
                        out[k] = inPlace ? base[k] : bytes(n);
                        outPointers.push_back(out[k].data());
                        // In place means that base and output are the same buffer, so a kernel
                        // must read each base byte before it overwrites it.
                        basePointers.push_back(inPlace ? out[k].data() : base[k].data());
                    }
                    kernels->dotAdd(outPointers.data(),
                                    kind == BaseKind::None ? nullptr : basePointers.data(), outCount,
                                    inPointers.data(), inCount, coefficients.data(), n);
                    ASSERT_EQ(out, expected) << "n=" << n << " out=" << outCount << " in=" << inCount
                                             << (inPlace                  ? " in place"
                                                 : kind == BaseKind::None ? " no base"
                                                                          : "");
                }
            }
        }
    }
}

struct Shape {
    int data;
    int parity;
};

// Random losses of up to the parity count among all shards, garbage over the lost buffers, for the shard
// sizes of the table above: every data shard must come back byte for byte, lost parity stays untouched.
TEST_P(Family, RebuildsBlocksFromIsalParity) {
    // From the smallest block to totals of 255 shards, within the 256 that isalCauchyRows can tell
    // apart in one byte.
    const Shape shapes[] = {{1, 1}, {4, 2}, {10, 4}, {30, 6}, {100, 20}, {200, 55}, {254, 1}};
    for (Shape shape : shapes) {
        const int total = shape.data + shape.parity;
        const auto rows = isalCauchyRows(shape.data, shape.parity);
        REED_SOLOMON* rs = rsCreateWithFamily(shape.data, shape.parity, GetParam());
        ASSERT_NE(rs, nullptr);
        // Makes sure the coder uses the family asked for, as a silent fallback would pass the rest
        // of the test without touching these kernels.
        ASSERT_EQ(rsCoderFamily(rs), GetParam());
        for (int size : {1, 15, 17, 63, 1040, 1392}) {
            for (int trial = 0; trial < 4; ++trial) {
                HostBlock block(shape.data, shape.parity, size, rows, random);
                std::vector<int> order(total);
                std::iota(order.begin(), order.end(), 0);
                // The last trial loses data shards only, as many as there are parity shards.
                const bool dataOnly = trial == 3;
                // Only the shuffled range can supply losses, because they are taken from the front
                // of order. For 10 + 4 the last trial shuffles entries 0 to 9 and loses four of
                // them, so all four parity shards are needed.
                std::shuffle(order.begin(), order.begin() + (dataOnly ? shape.data : total), random);
                // The other trials lose 0 to parity shards of either kind, so a block without any
                // loss can occur too. The minimum keeps the count inside the shuffled range when
                // there are fewer data shards than parity shards.
                const int lostCount =
                    dataOnly ? std::min(shape.parity, shape.data) : int(random() % (shape.parity + 1));
                block.lose({order.begin(), order.begin() + lostCount}, random);
                // Taken after the loss, so it holds the garbage; this is what a lost parity shard
                // must still contain afterwards.
                const auto before = block.received;
                // The pointers lead into block.received, so the rebuilt bytes appear there without
                // copying back.
                auto shards = block.pointers();

                ASSERT_EQ(rsReconstruct(rs, shards.data(), block.marks.data(), total, size), 0)
                    << shape.data << "+" << shape.parity << " size " << size << " trial " << trial;
                for (int i = 0; i < total; ++i) {
                    // Data shards must equal what was sent, whether lost or not. Parity shards
                    // must equal the copy made before the call, which also catches writes to
                    // parity that was not lost.
                    ASSERT_EQ(block.received[i], i < shape.data ? block.sent[i] : before[i])
                        << shape.data << "+" << shape.parity << " size " << size << " trial " << trial
                        << " shard " << i;
                }
            }
        }
        rsFree(rs);
    }
}

// The names end in the family, as in AllFamilies/Family.DotAddMatchesIsalMultiply/Avx2, so one
// family can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(AllFamilies, Family, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(familyName(info.param)); });

} // namespace
