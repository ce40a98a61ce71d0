// Proves that the audio path neither allocates nor locks. This executable replaces the C
// allocator (which operator new, juce::HeapBlock and everything else end up in) and
// pthread_mutex_lock (behind juce::CriticalSection and std::mutex) with versions that
// count the calls made on the current thread while a test is watching it.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#if defined (__GLIBC__)
 #include <cerrno>
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{

thread_local bool watching = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void noteAllocation() noexcept
{
    if (watching)
        ++allocations;
}

/** Counts what the current thread allocates and locks while it exists. */
struct ScopedWatch
{
    ScopedWatch() noexcept
    {
        allocations = 0;
        locks = 0;
        watching = true;
    }

    ~ScopedWatch() noexcept
    {
        watching = false;
    }
};

} // namespace

#if defined (__GLIBC__)
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}

void free (void* pointer)
{
    noteAllocation(); // giving memory back on the audio thread is just as bad
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Resolved on first use; a race here only resolves the same address twice.
    using LockFunction = int (*) (pthread_mutex_t*);
    static std::atomic<LockFunction> next { nullptr };

    if (next.load() == nullptr)
        next = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (watching)
        ++locks;

    return next.load() (mutex);
}
}
#endif

namespace
{

using namespace virelo::test;

class RealtimeSafety : public PreparedProcessor
{
protected:
    void SetUp() override
    {
       #if ! defined (__GLIBC__)
        GTEST_SKIP() << "counting needs glibc's allocator entry points";
       #endif

        PreparedProcessor::SetUp();
        playHead.bpm = 133.0;
    }

    /** Processes blocks while watching, with the given change applied before each one. */
    template <typename Change>
    void expectQuietProcessing (Change&& change, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (64);

        // Warm-up: anything lazily initialised on first use is not the audio path's doing.
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (auto block = 0; block < 50; ++block)
        {
            change (block);

            for (auto channel = 0; channel < numChannels; ++channel)
                for (auto i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, (float) ((i + block) % 17) / 17.0f - 0.5f);

            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);

            {
                const ScopedWatch watch;
                processor.processBlock (buffer, midi);
                processor.getBypassParameter();
            }

            ASSERT_EQ (allocations, 0) << "block " << block;
            ASSERT_EQ (locks, 0) << "block " << block;
        }
    }
};

} // namespace

TEST_F (RealtimeSafety, TheWatchSeesAllocationsAndLocks)
{
    static void* volatile sink = nullptr;

    {
        const ScopedWatch watch;
        sink = new int (5);
        delete static_cast<int*> (sink);
    }
    EXPECT_EQ (allocations, 2);

    {
        const ScopedWatch watch;
        juce::HeapBlock<float> block (64);
        sink = block.get();
    }
    EXPECT_EQ (allocations, 2);

    juce::CriticalSection lock;
    {
        const ScopedWatch watch;
        const juce::ScopedLock scopedLock (lock);
    }
    EXPECT_EQ (locks, 1);
}

TEST_F (RealtimeSafety, ProcessingAtDefaultsNeitherAllocatesNorLocks)
{
    expectQuietProcessing ([] (int) {});
}

TEST_F (RealtimeSafety, ProcessingWhileEveryParameterMovesNeitherAllocatesNorLocks)
{
    expectQuietProcessing ([this] (int block)
    {
        for (auto* id : parameterOrder)
        {
            auto& p = parameter (processor, id);
            p.setValueNotifyingHost ((float) ((block * 7 + (int) std::strlen (id)) % 11) / 10.0f);
        }

        playHead.bpm = 60.0 + block * 17.0;
    });
}

TEST_F (RealtimeSafety, ProcessingInMonoNeitherAllocatesNorLocks)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    prepare (sampleRate, blockSize);

    expectQuietProcessing ([] (int) {}, 1);
}
