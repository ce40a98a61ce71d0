#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

/*  Test signals and measurements on audio: straight-line inputs that show where a delay line was
    read, and the frequency response of a stretch of output taken as an impulse response. */
namespace virelo::test
{
    /** A straight line from `from` to `to` over the buffer, the same on every channel. */
    inline juce::AudioBuffer<float> straightLine (int numChannels, int numSamples, double from, double to)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        const auto slope = (to - from) / (numSamples - 1);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, (float) (from + slope * i));

        return buffer;
    }

    /** How far back, in samples, each output sample of a delayed straight line was read. Linear
        and cubic reads of a straight line both give the line's value at the read position, so an
        output y at sample n was read (y - from) / slope samples after the line's start. */
    inline std::vector<double> delaysReadFromLine (const juce::AudioBuffer<float>& output, int channel,
                                                   double from, double to)
    {
        const auto numSamples = output.getNumSamples();
        const auto slope = (to - from) / (numSamples - 1);
        std::vector<double> delays ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            delays[(size_t) i] = i - (output.getSample (channel, i) - from) / slope;

        return delays;
    }

    /** The complex response at one frequency of samples taken as an impulse response. */
    inline std::complex<double> responseAt (const float* samples, int numSamples, double frequency, double sampleRate)
    {
        const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        std::complex<double> rotation (1.0), sum;

        for (int i = 0; i < numSamples; ++i)
        {
            sum += (double) samples[i] * rotation;
            rotation *= step;
        }

        return sum;
    }

    /** Where a magnitude that only rises or only falls between two frequencies crosses a level. */
    template <typename Magnitude>
    double frequencyAtLevel (Magnitude&& magnitudeAt, double level, double low, double high)
    {
        const auto risingAbove = magnitudeAt (low) < level;

        for (int step = 0; step < 60; ++step)
        {
            const auto middle = 0.5 * (low + high);

            if ((magnitudeAt (middle) < level) == risingAbove)
                low = middle;
            else
                high = middle;
        }

        return 0.5 * (low + high);
    }

    /** The difference of two angles, in (-pi, pi]. */
    inline double angleBetween (double a, double b)
    {
        return std::remainder (a - b, 2.0 * juce::MathConstants<double>::pi);
    }
}
