/*
 * Replaces the global new and delete with versions built on malloc and free, whose throwing forms
 * can be made to fail while a ScopedAllocationFailure is armed. Constructing the scope sets the
 * shared atomic state and arms it. Throwing new and new[] then count qualifying allocations in
 * allocate, and once the allowed successes are used up they throw std::bad_alloc a single time,
 * disarming and recording the failure. The nothrow forms skip the countdown; the destructor
 * disarms, and hasFailed reports whether the failure happened.
 */
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> armed { false };
    std::atomic<bool> failed { false };
    std::atomic<int> successesLeft { 0 };
    std::atomic<std::size_t> threshold { 0 };

    void* allocate (std::size_t size)
    {
        // fetch_sub returns the count before decrementing. With 2 successes, the first two
        // allocations of at least threshold bytes succeed and the third throws; smaller ones never
        // count down.
        if (armed.load() && size >= threshold.load() && successesLeft.fetch_sub (1) <= 0)
        {
            armed = false;
            failed = true;
            throw std::bad_alloc();
        }

        // A zero-byte request still gets a distinct non-null block.
        if (auto* memory = std::malloc (size == 0 ? 1 : size))
            return memory;

        throw std::bad_alloc();
    }
}

ScopedAllocationFailure::ScopedAllocationFailure (int successes, std::size_t minimumBytes) noexcept
{
    successesLeft = successes;
    threshold = minimumBytes;
    failed = false;
    // Armed last, so that allocate never sees the scope armed with the previous count or
    // threshold.
    armed = true;
}

ScopedAllocationFailure::~ScopedAllocationFailure() noexcept  { armed = false; }
bool ScopedAllocationFailure::hasFailed() const noexcept        { return failed.load(); }

// The sized forms of delete are declared only where sized deallocation is on, as GCC has it;
// clang needs -fsized-deallocation for it.
#ifndef __cpp_sized_deallocation
void operator delete (void* memory, std::size_t) noexcept;
void operator delete[] (void* memory, std::size_t) noexcept;
#endif

void* operator new (std::size_t size)                                     { return allocate (size); }
void* operator new[] (std::size_t size)                                   { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept     { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* memory) noexcept                              { std::free (memory); }
void operator delete[] (void* memory) noexcept                            { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept                 { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept               { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept       { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept     { std::free (memory); }
