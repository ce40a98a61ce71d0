// The delay engine's processing, built once for each instruction set (see DelayEngine.h for how
// it is laid out and why every build gives the same bits).
#include "engine/StrictArithmetic.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/EngineProcess.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "engine/DelayEngine.h"
#include "engine/EngineProcess.h"
#include "engine/FourLanes-inl.h"
#include "engine/SampleFormulas-inl.h"
#include "engine/Sine-inl.h"
#include "engine/Tanh-inl.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
namespace
{
    constexpr int chunkLength = EngineState::chunkLength;
    constexpr float frozenFeedbackThreshold = 0.9995f;
    constexpr float limiterThreshold = 1.5f;

    /** How a chunk of samples runs its character stage: specialised when the amount is steady,
        else through applyCharacter() sample by sample. */
    enum class CharacterPath { clean, tape, loFi, perSample };

    /** What the stages of a chunk hand on to each other, one entry per sample of the chunk. */
    template <bool ramping>
    struct Chunk
    {
        // The smoothed settings come first, indexed by EngineState::Setting, then the mix's gains.
        enum MixGain { dryGain = EngineState::numSettings, wetGain, numValues };

        /** A value at sample i, for a register of samples or a single one: a constant of the chunk
            while no smoother ramps, otherwise the value the smoother gave for that sample. */
        template <class D>
        HWY_INLINE hn::Vec<D> setting (D d, int which, int i) const
        {
            if constexpr (ramping)
                return hn::LoadU (d, &ramps[which][i]);
            else
                return hn::Set (d, steady[which]);
        }

        float settingAt (int which, int i) const
        {
            if constexpr (ramping)
                return ramps[which][i];
            else
                return steady[which];
        }

        float steady[numValues];
        float ramps[ramping ? numValues : 1][ramping ? chunkLength : 1];

        // Where each read starts: its slot in the line and its fraction, and whether it is cubic
        // (1) or linear (0); and the nearest of the read positions, in samples behind the writes.
        int slots[2][chunkLength];
        float fractions[2][chunkLength];
        float readsCubic[2][chunkLength];
        double nearestPosition;

        float inputs[2][chunkLength], peaks[chunkLength], envelopes[chunkLength];
        float reads[2][chunkLength], colouredReads[2][chunkLength];
        const float* coloured[2]; // the character stage's results: colouredReads, or for Clean the reads themselves
        float repeats[2][chunkLength], feedbacks[2][chunkLength], lineInputs[2][chunkLength];
    };

    //==============================================================================
    /** The smallest lane of positions. */
    template <class D>
    HWY_INLINE double smallestLane (D d, hn::Vec<D> positions)
    {
        if constexpr (hn::MaxLanes (D()) == 1)
            return hn::GetLane (positions);
        else
            return hn::GetLane (hn::MinOfLanes (d, positions));
    }

    /** The write indices of the samples from the one written at writeIndex on, one to a lane. */
    template <class D>
    HWY_INLINE hn::Vec<D> writeIndicesFrom (D d, int writeIndex, hn::Vec<D> lineLength)
    {
        const auto indices = hn::Iota (d, (double) writeIndex);
        return hn::IfThenElse (lineLength <= indices, indices - lineLength, indices);
    }

    /** For the samples of a chunk, the slot and fraction at which each side's reads start, and the
        nearest read position: positionsAt (d, i, positions) gives each side's limited read
        positions for a register of samples from i on. Both sides are worked out in the same pass,
        so that their chains of dependent operations overlap. */
    template <int sides, bool ramping, typename PositionsAt>
    void fillReadStarts (const EngineState& state, Chunk<ramping>& chunk, int length, PositionsAt&& positionsAt)
    {
        const auto lineLength = (int) state.delayLines[0].size();
        auto nearest = (double) lineLength - 2.0;
        auto write = state.writePosition;

        forEachLane<double> (0, length, [&] (auto d, int i) HWY_ATTR
        {
            const auto n = hn::Set (d, (double) lineLength);
            const auto writes = writeIndicesFrom (d, write, n);
            hn::Vec<decltype (d)> positions[(size_t) sides];
            positionsAt (d, i, positions);

            for (int side = 0; side < sides; ++side)
            {
                nearest = std::min (nearest, smallestLane (d, positions[side]));
                storeReadStarts (d, positions[side], writes, n, chunk.slots[side] + i, chunk.fractions[side] + i);
            }

            write += (int) hn::Lanes (d);

            if (write >= lineLength)
                write -= lineLength;
        });

        chunk.nearestPosition = nearest;
    }

    /** The slots and fractions of the chunk's reads at the modulated positions sin (phase) * depth +
        delay limited to the line, the right side's sine a quarter cycle ahead; the depth and the
        delays are one for the chunk, or one for each sample when perSample. stepSamples (from, to)
        fills in the phases (and depths) of the samples from one register's first to its last, a
        register ahead of their use: the phase steps a sample at a time, and this way its chain of
        additions overlaps the work on the registers before. */
    template <int sides, bool perSample, bool ramping, typename StepSamples>
    void fillModulatedReadStarts (const EngineState& state, Chunk<ramping>& chunk, const double* phases, const double* depths,
                                  const double* const (&delays)[2], int length, StepSamples&& stepSamples)
    {
        const auto highestPosition = (double) state.delayLines[0].size() - 2.0;
        auto stepped = 0;

        fillReadStarts<sides> (state, chunk, length, [&] (auto d, int i, auto* positions) HWY_ATTR
        {
            const auto ahead = std::min (length, i + 2 * (int) hn::Lanes (d));

            if (stepped < ahead)
            {
                stepSamples (stepped, ahead);
                stepped = ahead;
            }

            const auto highest = hn::Set (d, highestPosition);
            const auto phase = hn::LoadU (d, phases + i);
            const auto depth = perSample ? hn::LoadU (d, depths + i) : hn::Set (d, depths[0]);
            const auto delayL = perSample ? hn::LoadU (d, delays[0] + i) : hn::Set (d, delays[0][0]);
            positions[0] = limitPosition (d, sineOf (d, phase) * depth + delayL, highest);

            if constexpr (sides == 2)
            {
                const auto delayR = perSample ? hn::LoadU (d, delays[1] + i) : hn::Set (d, delays[1][0]);
                positions[1] = limitPosition (d, sineOf (d, phase + hn::Set (d, juce::MathConstants<double>::halfPi)) * depth + delayR, highest);
            }
        });
    }

    /** Read positions while both glides rest and no smoother ramps: each side at its delay time,
        moved by the modulation at the chunk's depth and rate. */
    template <bool stereo, bool ramping>
    void fillSteadyReadPositions (EngineState& state, Chunk<ramping>& chunk, int length)
    {
        constexpr int sides = stereo ? 2 : 1;
        const auto modDepth = chunk.steady[EngineState::modDepth];
        const auto depth = modulationDepthSamples (modDepth, state.sampleRate);
        const auto increment = phaseIncrement (chunk.steady[EngineState::modRate], state.sampleRate);

        for (int side = 0; side < sides; ++side)
            std::fill (chunk.readsCubic[side], chunk.readsCubic[side] + length, modulationIsAudible (modDepth) ? 1.0f : 0.0f);

        const double* const delays[] { &state.currentDelaySamples[0], &state.currentDelaySamples[1] };

        // Without depth, sin × 0 + d is d: the sines are needed only when modulating, and the phase
        // only moves on.
        if (depth == 0.0)
        {
            const auto highestPosition = (double) state.delayLines[0].size() - 2.0;

            fillReadStarts<sides> (state, chunk, length, [&] (auto d, int, auto* positions) HWY_ATTR
            {
                for (size_t k = 0; k < hn::Lanes (d); ++k)
                    advancePhase (state.lfoPhase, increment);

                for (int side = 0; side < sides; ++side)
                    positions[side] = limitPosition (d, hn::Set (d, *delays[side]), hn::Set (d, highestPosition));
            });

            return;
        }

        double phases[chunkLength];

        fillModulatedReadStarts<sides, false> (state, chunk, phases, &depth, delays, length, [&] (int from, int to)
        {
            for (int i = from; i < to; ++i)
            {
                phases[i] = state.lfoPhase;
                advancePhase (state.lfoPhase, increment);
            }
        });
    }

    /** Read positions while a glide moves or a smoother ramps: every sample with its own delay
        times, modulation depth and phase increment. */
    template <bool stereo, bool ramping>
    void fillMovingReadPositions (EngineState& state, Chunk<ramping>& chunk, int length, bool gliding)
    {
        constexpr int sides = stereo ? 2 : 1;
        double phases[chunkLength], depths[chunkLength], delays[2][chunkLength];
        bool moving[2][chunkLength];

        // Both sides glide, in mono too.
        if (gliding)
        {
            state.glide (delays, moving, length);
        }
        else
        {
            for (int side = 0; side < 2; ++side)
            {
                std::fill (delays[side], delays[side] + length, state.currentDelaySamples[side]);
                std::fill (moving[side], moving[side] + length, false);
            }
        }

        // The phases, the modulation depths and the kind of each read.
        const double* const sideDelays[] { delays[0], delays[1] };

        fillModulatedReadStarts<sides, true> (state, chunk, phases, depths, sideDelays, length, [&] (int from, int to)
        {
            for (int i = from; i < to; ++i)
            {
                const auto modDepth = chunk.settingAt (EngineState::modDepth, i);
                depths[i] = modulationDepthSamples (modDepth, state.sampleRate);
                const auto modulated = modulationIsAudible (modDepth);

                for (int side = 0; side < sides; ++side)
                    chunk.readsCubic[side][i] = (modulated || moving[side][i]) ? 1.0f : 0.0f;

                phases[i] = state.lfoPhase;
                advancePhase (state.lfoPhase, phaseIncrement (chunk.settingAt (EngineState::modRate, i), state.sampleRate));
            }
        });
    }

    template <bool stereo, bool ramping>
    void fillReadPositions (EngineState& state, Chunk<ramping>& chunk, int length)
    {
        const auto gliding = ! (state.currentDelaySamples[0] == state.targetDelaySamples[0] && state.delayVelocity[0] == 0.0
                                && state.currentDelaySamples[1] == state.targetDelaySamples[1] && state.delayVelocity[1] == 0.0);

        // A ramping chunk moves its depth and rate sample by sample, gliding or not.
        if constexpr (ramping)
            fillMovingReadPositions<stereo> (state, chunk, length, gliding);
        else if (gliding)
            fillMovingReadPositions<stereo> (state, chunk, length, gliding);
        else
            fillSteadyReadPositions<stereo> (state, chunk, length);
    }

    template <bool ramping>
    void fillSettings (EngineState& state, Chunk<ramping>& chunk, int length)
    {
        using Values = Chunk<ramping>;
        state.updateMixGains (state.smoothers[EngineState::mix].getTargetValue());

        for (int which = 0; which < EngineState::numSettings; ++which)
            chunk.steady[which] = state.smoothers[which].getTargetValue();

        chunk.steady[Values::dryGain] = state.dryGain;
        chunk.steady[Values::wetGain] = state.wetGain;

        if constexpr (ramping)
        {
            // In mono the width is not used, but its smoother moves on all the same.
            state.stepSmoothers (chunk.ramps, length);

            for (int i = 0; i < length; ++i)
            {
                state.updateMixGains (chunk.ramps[EngineState::mix][i]);
                chunk.ramps[Values::dryGain][i] = state.dryGain;
                chunk.ramps[Values::wetGain][i] = state.wetGain;
            }
        }
    }

    /** The end of the run of samples from start on whose reads cannot see what the run writes. */
    template <int sides, bool ramping>
    int endOfRun (const EngineState& state, const Chunk<ramping>& chunk, int start, int length)
    {
        // A read lying d samples back cannot see what the next d - 3 samples write, so while every
        // read lies far enough back the whole rest of the chunk is one run.
        if ((double) (length - start) <= chunk.nearestPosition - 3.0)
            return length;

        // Otherwise the run goes on while each sample's read starts at least three samples more
        // behind its write than the run has samples before it; a first sample is always a run.
        const auto lineLength = (int) state.delayLines[0].size();
        auto write = state.writePosition;

        for (int i = start + 1; i < length; ++i)
        {
            write = write + 1 < lineLength ? write + 1 : 0;

            for (int side = 0; side < sides; ++side)
            {
                auto behind = write - chunk.slots[side][i];

                if (behind < 0)
                    behind += lineLength;

                if (i - start > behind - 3)
                    return i;
            }
        }

        return length;
    }

    //==============================================================================
    /** One read of a side's line from a slot and fraction, joining the line's ends where it must. */
    HWY_INLINE float readAt (const EngineState& state, int side, int slot, float fraction, bool cubic)
    {
        const OneFloat one;
        const auto& line = state.delayLines[side];
        const auto n = (int) line.size();
        const auto next = slot + 1 < n ? slot + 1 : 0;
        const auto at = hn::Set (one, line[(size_t) slot]);
        const auto after = hn::Set (one, line[(size_t) next]);
        const auto t = hn::Set (one, fraction);

        if (! cubic)
            return hn::GetLane (finiteOrZero (linearRead (at, after, t)));

        const auto before = hn::Set (one, line[(size_t) (slot > 0 ? slot - 1 : n - 1)]);
        const auto afterNext = hn::Set (one, line[(size_t) (next + 1 < n ? next + 1 : 0)]);
        return hn::GetLane (finiteOrZero (cubicRead (one, before, at, after, afterNext, t)));
    }

   #if HWY_TARGET != HWY_SCALAR
    /** A register of floats from line + slot - 1 on for the slots four apart from slots[0]: each block of
        four lanes holds one slot's neighbours at slot - 1, slot, slot + 1 and slot + 2. */
    template <class D>
    HWY_INLINE hn::Vec<D> loadNeighbourBlocks (D d, const float* line, const int* slots)
    {
        if constexpr (hn::MaxLanes (D()) == 4)
        {
            return hn::LoadU (d, line + slots[0] - 1);
        }
        else
        {
            const hn::Half<D> half;
            return hn::Combine (d, loadNeighbourBlocks (half, line, slots + hn::MaxLanes (d) / 2),
                                loadNeighbourBlocks (half, line, slots));
        }
    }
   #endif

    /** For a register of slots of a line, the values at slot - 1, slot, slot + 1 and slot + 2. */
    template <class D>
    HWY_INLINE void loadNeighbours (D d, const float* line, const int* slots, hn::Vec<D>& before, hn::Vec<D>& at,
                                    hn::Vec<D>& after, hn::Vec<D>& afterNext)
    {
       #if HWY_TARGET == HWY_SCALAR
        before = hn::Set (d, line[slots[0] - 1]);
        at = hn::Set (d, line[slots[0]]);
        after = hn::Set (d, line[slots[0] + 1]);
        afterNext = hn::Set (d, line[slots[0] + 2]);
       #else
        // Each block of four lanes of a, b, c and e holds the neighbours of one of four slots in a row;
        // transposed within the blocks, each register holds one neighbour of every slot, in order.
        const auto a = loadNeighbourBlocks (d, line, slots), b = loadNeighbourBlocks (d, line, slots + 1);
        const auto c = loadNeighbourBlocks (d, line, slots + 2), e = loadNeighbourBlocks (d, line, slots + 3);
        const hn::Repartition<double, D> pairs;
        const auto ab0 = hn::BitCast (pairs, hn::InterleaveLower (d, a, b)), ab1 = hn::BitCast (pairs, hn::InterleaveUpper (d, a, b));
        const auto ce0 = hn::BitCast (pairs, hn::InterleaveLower (d, c, e)), ce1 = hn::BitCast (pairs, hn::InterleaveUpper (d, c, e));
        before = hn::BitCast (d, hn::InterleaveLower (pairs, ab0, ce0));
        at = hn::BitCast (d, hn::InterleaveUpper (pairs, ab0, ce0));
        after = hn::BitCast (d, hn::InterleaveLower (pairs, ab1, ce1));
        afterNext = hn::BitCast (d, hn::InterleaveUpper (pairs, ab1, ce1));
       #endif
    }

    /** Reads a register of samples of one line from the slots and fractions that their reads start
        at, as readAt() reads each of them, cubic where readsCubic is above 0. Returns false,
        storing nothing, when a read would need the ends of the line joined. */
    template <class D>
    HWY_INLINE bool readLanes (D d, const float* line, int n, const int* slots, const float* fractions,
                               const float* readsCubic, float* destination)
    {
        const hn::RebindToSigned<D> ints;
        const auto slotLanes = hn::LoadU (ints, slots);

        if (! hn::AllFalse (ints, hn::Or (slotLanes < hn::Set (ints, 1), hn::Set (ints, n - 3) < slotLanes)))
            return false;

        hn::Vec<D> before, at, after, afterNext;
        loadNeighbours (d, line, slots, before, at, after, afterNext);
        const auto t = hn::LoadU (d, fractions);
        const auto cubicMask = hn::Zero (d) < hn::LoadU (d, readsCubic);
        const auto anyLinear = ! hn::AllTrue (d, cubicMask);
        const auto linear = anyLinear ? linearRead (at, after, t) : at;

        if (hn::AllFalse (d, cubicMask))
        {
            hn::StoreU (finiteOrZero (linear), d, destination);
            return true;
        }

        const auto cubic = cubicRead (d, before, at, after, afterNext, t);
        hn::StoreU (finiteOrZero (anyLinear ? hn::IfThenElse (cubicMask, cubic, linear) : cubic), d, destination);
        return true;
    }

    template <int sides, bool ramping>
    HWY_INLINE void readLines (const EngineState& state, Chunk<ramping>& chunk, int start, int end)
    {
        const auto lineLength = (int) state.delayLines[0].size();

        for (int side = 0; side < sides; ++side)
        {
            const auto* line = state.delayLines[side].data();
            const auto* slots = chunk.slots[side];
            const auto* fractions = chunk.fractions[side];
            const auto* readsCubic = chunk.readsCubic[side];
            auto* reads = chunk.reads[side];

            const auto readOneByOne = [&] (int from, int to)
            {
                for (int i = from; i < to; ++i)
                    reads[i] = readAt (state, side, slots[i], fractions[i], readsCubic[i] > 0.0f);
            };

            // Registers of reads while they fit, and one by one where a read needs the line's ends joined.
            const auto i = forEachRegister (hn::ScalableTag<float>(), start, end, [&] (auto d, int first) HWY_ATTR
            {
                if (! readLanes (d, line, lineLength, slots + first, fractions + first, readsCubic + first, reads + first))
                    readOneByOne (first, first + (int) hn::Lanes (d));
            });

            readOneByOne (i, end);
        }
    }

    //==============================================================================
    void updateTapeShape (EngineState& state, float amount)
    {
        if (amount == state.tapeShapeAmount)
            return;

        const OneFloat one;
        const auto shape = tapeShapeOf (one, hn::Set (one, amount));
        state.tapeShapeAmount = amount;
        state.tapeDrive = hn::GetLane (shape.drive);
        state.tapeDriveTanh = hn::GetLane (shape.driveTanh);
        state.tapeNormaliser = hn::GetLane (shape.normaliser);
    }

    /** A character amount as the character stage takes it: within [0, 1], and 0 (the read passes
        unchanged) where it is not a positive number. */
    float usableAmount (float amount)
    {
        return std::isfinite (amount) && amount > 0.0f ? std::min (amount, 1.0f) : 0.0f;
    }

    /** The character stage for one side's repeat, with the smoothed character amount; changes that
        side's LoFi state. Clean and Tape never come here: they run on whole runs of samples. */
    float applyCharacter (EngineState& state, int side, float input, float amount)
    {
        const auto a = usableAmount (amount);

        // An amount of 0 passes the read and clears the LoFi hold, whatever the character.
        if (a <= 0.0f)
        {
            state.loFiHoldCounter[side] = 0;
            state.loFiHeldSample[side] = input;
            return input;
        }

        if (state.params.character != 2)
            return input;

        if (state.loFiHoldCounter[side] > 0)
        {
            --state.loFiHoldCounter[side];
            return state.loFiHeldSample[side];
        }

        const OneFloat one;
        state.updateLoFiShape (a);
        const auto held = hn::GetLane (quantiseLoFi (one, hn::Set (one, input), hn::Set (one, state.loFiSteps)));
        state.loFiHeldSample[side] = held;
        state.loFiHoldCounter[side] = state.loFiHoldLength - 1;
        return held;
    }

    template <int sides, bool ramping>
    void colourTape (EngineState& state, Chunk<ramping>& chunk, int start, int end)
    {
        const auto amount = chunk.steady[EngineState::characterAmount];
        updateTapeShape (state, amount);

        for (int side = 0; side < sides; ++side)
        {
            const auto* reads = chunk.reads[side];
            auto* coloured = chunk.colouredReads[side];

            forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
            {
                const TapeShape<decltype (d)> shape { hn::Set (d, state.tapeDrive), hn::Set (d, state.tapeDriveTanh),
                                                      hn::Set (d, state.tapeNormaliser) };
                hn::StoreU (tapeCurve (d, hn::LoadU (d, reads + i), hn::Set (d, amount), shape), d, coloured + i);
            });
        }
    }

    template <int sides, bool ramping>
    void colourTapeRamp (Chunk<ramping>& chunk, int start, int end)
    {
        float amounts[chunkLength], passing[chunkLength];

        // An amount of 0 or less passes the read unchanged.
        for (int i = start; i < end; ++i)
        {
            const auto a = usableAmount (chunk.settingAt (EngineState::characterAmount, i));
            passing[i] = a <= 0.0f ? 1.0f : 0.0f;
            amounts[i] = a;
        }

        // Each sample's shape, shared by both sides.
        forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
        {
            const auto amount = hn::LoadU (d, amounts + i);
            const auto shape = tapeShapeOf (d, amount);
            const auto passes = hn::Zero (d) < hn::LoadU (d, passing + i);

            for (int side = 0; side < sides; ++side)
            {
                const auto x = hn::LoadU (d, chunk.reads[side] + i);
                hn::StoreU (hn::IfThenElse (passes, x, tapeCurve (d, x, amount, shape)), d, chunk.colouredReads[side] + i);
            }
        });
    }

    template <int sides, bool ramping>
    void holdLoFi (EngineState& state, Chunk<ramping>& chunk, int start, int end)
    {
        state.updateLoFiShape (chunk.steady[EngineState::characterAmount]);

        for (int side = 0; side < sides; ++side)
        {
            const auto* reads = chunk.reads[side];
            auto* coloured = chunk.colouredReads[side];

            // Every read quantised ahead (the reads are finite), then the holds pick from them.
            forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
            {
                hn::StoreU (quantiseLoFi (d, hn::LoadU (d, reads + i), hn::Set (d, state.loFiSteps)), d, coloured + i);
            });

            auto counter = state.loFiHoldCounter[side];
            auto held = state.loFiHeldSample[side];

            for (int i = start; i < end; ++i)
            {
                if (counter > 0)
                {
                    --counter;
                }
                else
                {
                    held = coloured[i];
                    counter = state.loFiHoldLength - 1;
                }

                coloured[i] = held;
            }

            state.loFiHoldCounter[side] = counter;
            state.loFiHeldSample[side] = held;
        }
    }

    template <int sides, CharacterPath path, bool ramping>
    HWY_INLINE void colourReads (EngineState& state, Chunk<ramping>& chunk, int start, int end)
    {
        // Clean passes the reads on as they are (the chunk's coloured reads are the reads).
        if constexpr (path == CharacterPath::tape && ramping)
        {
            colourTapeRamp<sides> (chunk, start, end);
        }
        else if constexpr (path == CharacterPath::tape)
        {
            colourTape<sides> (state, chunk, start, end);
        }
        else if constexpr (path == CharacterPath::loFi)
        {
            holdLoFi<sides> (state, chunk, start, end);
        }
        else if constexpr (path == CharacterPath::perSample)
        {
            for (int side = 0; side < sides; ++side)
                for (int i = start; i < end; ++i)
                    chunk.colouredReads[side][i] = applyCharacter (state, side, chunk.reads[side][i],
                                                                   chunk.settingAt (EngineState::characterAmount, i));
        }
    }

    //==============================================================================
    template <bool stereo, bool ramping>
    HWY_INLINE void takeInputs (Chunk<ramping>& chunk, const float* left, const float* right, int start, int end)
    {
        // Cleaned inputs and their peaks; in mono the right input is the left one.
        forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
        {
            const auto inL = finiteOrZero (hn::LoadU (d, left + i));
            const auto inR = stereo ? finiteOrZero (hn::LoadU (d, right + i)) : inL;
            hn::StoreU (inL, d, chunk.inputs[0] + i);
            hn::StoreU (inR, d, chunk.inputs[1] + i);
            hn::StoreU (hn::Max (hn::Abs (inL), hn::Abs (inR)), d, chunk.peaks + i);
        });
    }

    template <bool stereo, bool ramping>
    HWY_INLINE void runFeedbackLoop (EngineState& state, Chunk<ramping>& chunk, int start, int end)
    {
        constexpr int right = stereo ? 1 : 0;

        // The four tone filters run side by side: character left and right, raw left and right.
        auto highState = quadOf (state.characterFilters[0].highPassState, state.characterFilters[1].highPassState,
                                 state.rawFilters[0].highPassState, state.rawFilters[1].highPassState);
        auto lowState = quadOf (state.characterFilters[0].lowPassState, state.characterFilters[1].lowPassState,
                                state.rawFilters[0].lowPassState, state.rawFilters[1].lowPassState);

        // So do the peak envelopes: the feedback limiters left and right, then the duck envelope
        // (twice), which follows the input's peaks as the limiters follow the repeats.
        auto envelopes = quadOf (state.feedbackLimiterEnvelope[0], state.feedbackLimiterEnvelope[1], state.duckEnvelope, state.duckEnvelope);
        const auto attack = quadOf (state.limiterAttackCoefficient, state.limiterAttackCoefficient,
                                    state.duckAttackCoefficient, state.duckAttackCoefficient);
        const auto release = quadOf (state.limiterReleaseCoefficient, state.limiterReleaseCoefficient,
                                     state.duckReleaseCoefficient, state.duckReleaseCoefficient);
        const auto threshold = broadcast (limiterThreshold);
        float lanes[4];

        for (int i = start; i < end; ++i)
        {
            const auto x = quadOf (chunk.coloured[0][i], chunk.coloured[right][i], chunk.reads[0][i], chunk.reads[right][i]);
            highState = highState + (x - highState) * broadcast (chunk.settingAt (EngineState::highPass, i));
            const auto y = x + ((x - highState) - x) * broadcast (chunk.settingAt (EngineState::highPassWeight, i));
            lowState = lowState + (y - lowState) * broadcast (chunk.settingAt (EngineState::lowPass, i));
            const auto toned = y + (lowState - y) * broadcast (chunk.settingAt (EngineState::lowPassWeight, i));

            // Both sides' repeats: t left, t right, r left, r right; in mono the right repeats the left.
            const auto repeat = stereo ? toned : leftOfEachPair (toned);
            const auto feedback = chunk.settingAt (EngineState::feedback, i);

            // The frozen path feeds back the raw repeats, unlimited: there the limiters' envelopes
            // follow themselves and stay as they are.
            const auto frozen = feedback >= frozenFeedbackThreshold;
            const auto cleaned = finiteLanes (frozen ? upperPairTwice (repeat) : repeat);
            const auto followed = lowerPairThen (frozen ? envelopes : absolute (cleaned), chunk.peaks[i]);
            envelopes = envelopes + (followed - envelopes) * pick (envelopes < followed, attack, release);
            auto fed = cleaned * broadcast (feedback);

            // Mostly the limiters stay below the threshold, where the gain is exactly 1.
            const auto limiting = threshold < envelopes;

            if (! frozen && eitherOfFirstTwo (limiting))
                fed = fed * pick (limiting, threshold / envelopes, broadcast (1.0f));

            storeQuad (repeat, lanes);
            chunk.repeats[0][i] = lanes[0];
            chunk.repeats[1][i] = lanes[1];
            storeQuad (fed, lanes);
            chunk.feedbacks[0][i] = lanes[0];
            chunk.feedbacks[1][i] = lanes[1];
            storeQuad (envelopes, lanes);
            chunk.envelopes[i] = lanes[2];
        }

        float highStates[4], lowStates[4];
        storeQuad (highState, highStates);
        storeQuad (lowState, lowStates);

        for (int side = 0; side < (stereo ? 2 : 1); ++side)
        {
            state.characterFilters[side] = { highStates[side], lowStates[side] };
            state.rawFilters[side] = { highStates[side + 2], lowStates[side + 2] };
        }

        storeQuad (envelopes, lanes);
        state.feedbackLimiterEnvelope[0] = lanes[0];
        state.feedbackLimiterEnvelope[1] = lanes[1];
        state.duckEnvelope = lanes[2];
    }

    template <bool ramping>
    HWY_INLINE void writeLines (EngineState& state, Chunk<ramping>& chunk, int start, int end, bool pingPong)
    {
        // What enters the lines, as the routing directs, soft-clipped.
        forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
        {
            const auto inL = hn::LoadU (d, chunk.inputs[0] + i);
            const auto inR = hn::LoadU (d, chunk.inputs[1] + i);
            const auto fbL = hn::LoadU (d, chunk.feedbacks[0] + i);
            const auto fbR = hn::LoadU (d, chunk.feedbacks[1] + i);

            if (pingPong)
            {
                hn::StoreU (clipSoftly (d, fbR), d, chunk.lineInputs[0] + i);
                hn::StoreU (clipSoftly (d, (inL + inR) * hn::Set (d, 0.5f) + fbL), d, chunk.lineInputs[1] + i);
            }
            else
            {
                hn::StoreU (clipSoftly (d, inL + fbL), d, chunk.lineInputs[0] + i);
                hn::StoreU (clipSoftly (d, inR + fbR), d, chunk.lineInputs[1] + i);
            }
        });

        const auto lineLength = (int) state.delayLines[0].size();

        for (int side = 0; side < 2; ++side)
        {
            const auto* source = chunk.lineInputs[side];
            auto* line = state.delayLines[side].data();
            const auto firstPart = std::min (end - start, lineLength - state.writePosition);

            // Short runs come with the shortest delays, many to a chunk: too short to copy in bulk.
            if (end - start < 8)
            {
                for (int i = start, write = state.writePosition; i < end; ++i, write = write + 1 < lineLength ? write + 1 : 0)
                    line[write] = source[i];

                continue;
            }

            std::copy (source + start, source + start + firstPart, line + state.writePosition);
            std::copy (source + start + firstPart, source + end, line);
        }

        state.writePosition = (state.writePosition + (end - start)) % lineLength;
    }

    template <bool stereo, bool ramping>
    HWY_INLINE void writeOutputs (const Chunk<ramping>& chunk, float* left, float* right, int start, int end)
    {
        using Values = Chunk<ramping>;

        if (! ramping && chunk.steady[EngineState::bypass] >= 1.0f)
        {
            std::copy (chunk.inputs[0] + start, chunk.inputs[0] + end, left + start);

            if constexpr (stereo)
                std::copy (chunk.inputs[1] + start, chunk.inputs[1] + end, right + start);

            return;
        }

        // Ducking, width, equal-power mix, output gain and bypass.
        forEachLane<float> (start, end, [&] (auto d, int i) HWY_ATTR
        {
            const auto one = hn::Set (d, 1.0f);
            const auto inL = hn::LoadU (d, chunk.inputs[0] + i);
            const auto duckGain = one / (chunk.setting (d, EngineState::duck, i) * hn::Set (d, 10.0f) * hn::LoadU (d, chunk.envelopes + i) + one);
            auto yL = hn::LoadU (d, chunk.repeats[0] + i) * duckGain;
            const auto dry = chunk.setting (d, Values::dryGain, i), wet = chunk.setting (d, Values::wetGain, i);
            const auto gain = chunk.setting (d, EngineState::outputGain, i), bypass = chunk.setting (d, EngineState::bypass, i);

            if constexpr (stereo)
            {
                const auto inR = hn::LoadU (d, chunk.inputs[1] + i);
                auto yR = hn::LoadU (d, chunk.repeats[1] + i) * duckGain;
                const auto mid = (yL + yR) * hn::Set (d, 0.5f);
                const auto side = (yL - yR) * hn::Set (d, 0.5f) * chunk.setting (d, EngineState::width, i);
                yL = mid + side;
                yR = mid - side;

                auto oR = (inR * dry + yR * wet) * gain;
                oR = oR + (inR - oR) * bypass;
                hn::StoreU (finiteOrZero (hn::IfThenElse (bypass < one, oR, inR)), d, right + i);
            }

            auto oL = (inL * dry + yL * wet) * gain;
            oL = oL + (inL - oL) * bypass;
            hn::StoreU (finiteOrZero (hn::IfThenElse (bypass < one, oL, inL)), d, left + i);
        });
    }

    template <int sides, CharacterPath path, bool ramping>
    void keepLoFiState (EngineState& state, const Chunk<ramping>& chunk, int length)
    {
        // Clean and Tape clear the LoFi hold at every sample, leaving the last repeat held; the
        // LoFi and per-sample paths keep it as they go.
        if constexpr (path == CharacterPath::clean || path == CharacterPath::tape)
        {
            for (int side = 0; side < sides; ++side)
            {
                state.loFiHoldCounter[side] = 0;
                state.loFiHeldSample[side] = chunk.reads[side][length - 1];
            }
        }
    }

    //==============================================================================
    /** One chunk through the stages, in order: read positions and smoothed settings for the whole
        chunk, then for each run of samples whose reads cannot see its own writes: the line reads,
        the character stage, the inputs, the recursive loop of duck envelope, tone filters and
        feedback limiter, the line writes and the outputs. Kept out of line, so that the chunk's
        buffers take stack space once, not once for each kind of chunk a block may run. */
    template <bool stereo, CharacterPath path, bool ramping>
    HWY_NOINLINE void processChunk (EngineState& state, float* left, float* right, int length, bool pingPong)
    {
        constexpr int sides = stereo ? 2 : 1;
        Chunk<ramping> chunk;

        for (int side = 0; side < 2; ++side)
            chunk.coloured[side] = path == CharacterPath::clean ? chunk.reads[side] : chunk.colouredReads[side];

        fillSettings (state, chunk, length);
        fillReadPositions<stereo> (state, chunk, length);

        for (int start = 0, end = 0; start < length; start = end)
        {
            end = endOfRun<sides> (state, chunk, start, length);

            readLines<sides> (state, chunk, start, end);
            colourReads<sides, path> (state, chunk, start, end);
            takeInputs<stereo> (chunk, left, right, start, end);
            runFeedbackLoop<stereo> (state, chunk, start, end);
            writeLines (state, chunk, start, end, pingPong);
            writeOutputs<stereo> (chunk, left, right, start, end);
        }

        keepLoFiState<sides, path> (state, chunk, length);
    }

    CharacterPath steadyCharacterPath (const EngineState& state)
    {
        // An amount of 0 passes the repeats and clears the hold, whatever the character: as Clean.
        if (! (state.smoothers[EngineState::characterAmount].getTargetValue() > 0.0f))
            return CharacterPath::clean;

        switch (state.params.character)
        {
            case 0:  return CharacterPath::clean;
            case 1:  return CharacterPath::tape;
            case 2:  return CharacterPath::loFi;
            default: return CharacterPath::perSample;
        }
    }

    template <bool stereo>
    void processChannels (EngineState& state, float* left, float* right, int numSamples)
    {
        const auto pingPong = stereo && state.params.routing == 2;

        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const auto length = std::min (chunkLength, numSamples - start);
            auto* chunkLeft = left + start;
            auto* chunkRight = right + start;

            if (! state.smoothersAreSteady())
            {
                // While the amount ramps, Tape still runs on whole runs; Clean and Tape treat an
                // amount of 0 alike, but only the per-sample path follows the LoFi hold through a ramp.
                switch (state.params.character)
                {
                    case 0:  processChunk<stereo, CharacterPath::clean, true> (state, chunkLeft, chunkRight, length, pingPong); break;
                    case 1:  processChunk<stereo, CharacterPath::tape, true> (state, chunkLeft, chunkRight, length, pingPong); break;
                    default: processChunk<stereo, CharacterPath::perSample, true> (state, chunkLeft, chunkRight, length, pingPong); break;
                }

                continue;
            }

            switch (steadyCharacterPath (state))
            {
                case CharacterPath::clean:     processChunk<stereo, CharacterPath::clean, false> (state, chunkLeft, chunkRight, length, pingPong); break;
                case CharacterPath::tape:      processChunk<stereo, CharacterPath::tape, false> (state, chunkLeft, chunkRight, length, pingPong); break;
                case CharacterPath::loFi:      processChunk<stereo, CharacterPath::loFi, false> (state, chunkLeft, chunkRight, length, pingPong); break;
                case CharacterPath::perSample: processChunk<stereo, CharacterPath::perSample, false> (state, chunkLeft, chunkRight, length, pingPong); break;
            }
        }
    }

    void processBlock (EngineState& state, float* left, float* right, int numSamples, bool stereo)
    {
        if (stereo)
            processChannels<true> (state, left, right, numSamples);
        else
            processChannels<false> (state, left, left, numSamples);
    }

   #if HWY_TARGET == HWY_STATIC_TARGET
    // Built only for the target that the whole build may assume, which is all that softClip() calls.
    float softClipOne (float x)
    {
        const OneFloat one;
        return hn::GetLane (clipSoftly (one, hn::Set (one, x)));
    }
   #endif
}
}

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace virelo
{
    HWY_EXPORT (processBlock);

    ProcessFunction chooseProcessFunction() noexcept
    {
        // Highway's own HWY_DYNAMIC_DISPATCH (highway.h, Highway 1.0.3) looks the function up at
        // every call: HWY_DISPATCH_TABLE[GetChosenTarget().GetIndex()], where the table's first
        // entry (FunctionCache::ChooseAndCall, taken while nothing has been chosen) first runs
        // GetChosenTarget().Update (SupportedTargets()). The engine makes that choice once, here at
        // prepare, and keeps the pointer for every block; updating each time also lets a test's
        // hwy::SetSupportedTargetsForTest() take effect. With a single target built, the table
        // holds only the static one, as below. On a newer Highway, compare HWY_EXPORT,
        // HWY_DYNAMIC_DISPATCH, FunctionCache and ChosenTarget with this.
       #if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
        return &HWY_STATIC_DISPATCH (processBlock);
       #else
        auto& chosen = hwy::GetChosenTarget();
        chosen.Update (hwy::SupportedTargets());
        return HWY_DISPATCH_TABLE (processBlock)[chosen.GetIndex()];
       #endif
    }

    const char* chosenInstructionSetName() noexcept
    {
        // The lowest bit is the best target.
        const auto targets = hwy::SupportedTargets() & HWY_TARGETS;
        return hwy::TargetName (targets & -targets);
    }
}

float softClip (float x) noexcept
{
    return virelo::HWY_STATIC_DISPATCH (softClipOne) (x);
}
#endif
