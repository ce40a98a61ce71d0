#pragma once

#include <cstddef>

/** Makes a chosen large allocation of the test program fail with std::bad_alloc, so that the
    tests can see what a failed allocation leaves behind. The test program's global operator
    new and delete are replaced for this. */
class ScopedAllocationFailure
{
public:
    /** Lets `successes` more allocations of at least `minimumBytes` succeed and fails the next one.
        Smaller allocations are never failed. */
    explicit ScopedAllocationFailure (int successes, std::size_t minimumBytes = 1 << 20) noexcept;
    ~ScopedAllocationFailure() noexcept;

    /** True when the failure has happened. */
    bool hasFailed() const noexcept;

    ScopedAllocationFailure (const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator= (const ScopedAllocationFailure&) = delete;
};
