#pragma once

// Threads of a chosen stack size that may be refused, for runs that go on with the
// threads they can have.

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <vector>

namespace wavpeek::collection {

class TThreadList {
public:
    TThreadList() = default;
    ~TThreadList() { JoinAll(); }
    TThreadList(const TThreadList&) = delete;
    TThreadList& operator=(const TThreadList&) = delete;

    // Runs Body on a new thread with Stack bytes of stack (0: the default). Returns the
    // system's error number when the thread cannot be had, else 0. Body must not throw.
    int Start(std::function<void()> Body, std::size_t Stack);
    std::size_t Count() const { return List.size(); }
    // Waits for every thread started.
    void JoinAll();

private:
    std::vector<pthread_t> List;
};

// Address space held while the jobs start and given back once they have: under an
// address-space limit the stacks would otherwise take all of it, and leave none for
// the checks themselves.
class TReserve {
public:
    explicit TReserve(std::size_t Size);
    ~TReserve() { Release(); }
    TReserve(const TReserve&) = delete;
    TReserve& operator=(const TReserve&) = delete;

    void Release();

private:
    const std::size_t Size;
    void* At;
};

}  // namespace wavpeek::collection
