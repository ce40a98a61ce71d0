#include "EngineTestHelpers.h"
#include "engine/Tanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

// The Tape character's tanh, shared by the engine and the per-sample model of the engine
// tests, so the bit-exactness test cannot catch a fault in it: it is held here to the double-
// precision tanh of the library, for every one of the 2^32 float bit patterns.
namespace
{
    float floatOf (uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** The floats in order as integers, so that neighbours differ by 1 (and -0 and +0 by 0). */
    int64_t orderOf (float x)
    {
        const auto bits = (int64_t) (bitsOf (x) & 0x7fffffffu);
        return std::signbit (x) ? -bits : bits;
    }

    /** tanh of a non-negative float in double precision, within a few units in the last place
        of a double: from the library, except where the answer is plain. Below 2^-12, x - x^3/3
        + 2x^5/15 leaves out less than 1e-29 of x; from 9.5 on, tanh rounds to 1 in single
        precision (the test checks that at 9.5, and tanh rises). */
    double referenceTanh (float x)
    {
        const auto a = (double) x;

        if (x < 0x1.0p-12f)
            return a + a * a * a * (-1.0 / 3.0 + a * a * (2.0 / 15.0));

        if (x >= 9.5f)
            return 1.0;

        return std::tanh (a);
    }

    struct Tally
    {
        std::atomic<uint64_t> farOff { 0 }, notCorrectlyRounded { 0 }, notOdd { 0 }, wrongSpecial { 0 }, lanesDiffer { 0 };
        std::atomic<uint32_t> firstFarOff { 0 };
    };

    constexpr uint32_t positiveInfinityBits = 0x7f800000u;
    constexpr int blockLength = 4096;
    constexpr uint32_t numBlocks = (uint32_t { 1 } << 31) / blockLength;

    /** Checks every blockStep-th block of 4096 patterns from firstBlock on, each with its negative:
        the non-negative finite ones against the double-precision tanh, the negative ones against
        the negated result, infinities and values that are not a number as what they give. */
    void checkBlocks (uint32_t firstBlock, uint32_t blockStep, Tally& tally)
    {
        float inputs[blockLength], outputs[blockLength], negativeInputs[blockLength], negativeOutputs[blockLength];
        uint64_t farOff = 0, notCorrectlyRounded = 0, notOdd = 0, wrongSpecial = 0, lanesDiffer = 0;

        for (auto block = firstBlock; block < numBlocks; block += blockStep)
        {
            for (uint32_t i = 0; i < (uint32_t) blockLength; ++i)
            {
                inputs[i] = floatOf (block * (uint32_t) blockLength + i);
                negativeInputs[i] = -inputs[i];
            }

            virelo::tanhOfEach (inputs, outputs, blockLength);
            virelo::tanhOfEach (negativeInputs, negativeOutputs, blockLength);

            // One value at a time, as the model takes it, must give the bits of the widest lanes.
            if (block % 8 == 0)
                for (int i = 0; i < blockLength; ++i)
                    lanesDiffer += bitsOf (virelo::tanhOf (inputs[i])) != bitsOf (outputs[i]) ? 1u : 0u;

            for (int i = 0; i < blockLength; ++i)
            {
                const auto x = inputs[i];
                const auto y = outputs[i];

                if (bitsOf (x) >= positiveInfinityBits)
                {
                    const auto isInfinity = bitsOf (x) == positiveInfinityBits;
                    const auto right = isInfinity ? y == 1.0f && negativeOutputs[i] == -1.0f
                                                  : bitsOf (y) == bitsOf (x) && bitsOf (negativeOutputs[i]) == bitsOf (negativeInputs[i]);
                    wrongSpecial += right ? 0u : 1u;
                    continue;
                }

                notOdd += bitsOf (negativeOutputs[i]) == (bitsOf (y) ^ 0x80000000u) ? 0u : 1u;

                // The nearest float to the double-precision tanh: the correctly rounded value, or
                // one of its neighbours where the double lies within its own error of a midpoint.
                const auto nearest = (float) referenceTanh (x);
                const auto distance = std::abs (orderOf (y) - orderOf (nearest));

                if (distance > 1 || std::signbit (y))
                {
                    if (farOff++ == 0)
                        tally.firstFarOff = bitsOf (x);
                }

                notCorrectlyRounded += distance != 0 ? 1u : 0u;
            }
        }

        tally.farOff += farOff;
        tally.notCorrectlyRounded += notCorrectlyRounded;
        tally.notOdd += notOdd;
        tally.wrongSpecial += wrongSpecial;
        tally.lanesDiffer += lanesDiffer;
    }
}

TEST (SharedTanh, WithinOneUnitInTheLastPlaceForEveryFloat)
{
    ASSERT_EQ ((float) std::tanh (9.5), 1.0f);

    Tally tally;
    const auto numThreads = std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;

    for (uint32_t t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, numThreads, &tally] { checkBlocks (t, numThreads, tally); });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (tally.farOff.load(), 0u) << "first at input bits 0x" << std::hex << tally.firstFarOff.load();
    EXPECT_EQ (tally.notOdd.load(), 0u);
    EXPECT_EQ (tally.wrongSpecial.load(), 0u);
    EXPECT_EQ (tally.lanesDiffer.load(), 0u);

    // Most results are the correctly rounded one; the rest are its neighbours.
    EXPECT_LT (tally.notCorrectlyRounded.load(), uint64_t { 1 } << 22) << tally.notCorrectlyRounded.load();
}

TEST (SharedTanh, OneValueAtATimeGivesTheBitsOfTheLanes)
{
    // The engine works on runs of values, a register's width at a time and the rest one by one,
    // on each instruction set, and the model on one value at a time: every way must give the same
    // bits. About two million patterns spread over all 2^32, in runs of every length from one to
    // seventeen, through every instruction set this processor has.
    std::vector<float> inputs, outputs;

    for (uint64_t bits = 0; bits < (uint64_t { 1 } << 32); bits += 251 * 64)
        for (uint32_t k = 0; k < 7; ++k)
            inputs.push_back (floatOf ((uint32_t) bits + k * 251));

    outputs.resize (inputs.size());

    engine_test::forEachInstructionSet ([&]
    {
        for (size_t start = 0, length = 1; start < inputs.size(); start += length, length = length % 17 + 1)
            virelo::tanhOfEach (inputs.data() + start, outputs.data() + start, (int) std::min (length, inputs.size() - start));

        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (bitsOf (virelo::tanhOf (inputs[i])), bitsOf (outputs[i])) << "input bits 0x" << std::hex << bitsOf (inputs[i]);
    });
}
