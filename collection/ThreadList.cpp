/*
 * Starts pthreads with a chosen stack size that run a std::function, and reports a refusal as an
 * error number instead of throwing. TReserve holds address space and gives it back on Release.
 */
#include "ThreadList.h"

#include <memory>
#include <sys/mman.h>

namespace wavpeek::collection {

namespace {

void* Enter(void* Body)
{
    // The new thread owns the heap copy of Body and frees it when Body returns.
    const std::unique_ptr<std::function<void()>> Owned(static_cast<std::function<void()>*>(Body));
    (*Owned)();
    return nullptr;
}

}  // namespace

int TThreadList::Start(std::function<void()> Body, std::size_t Stack)
{
    auto Owned = std::make_unique<std::function<void()>>(std::move(Body));
    pthread_attr_t Attributes;
    if (const int Failed = pthread_attr_init(&Attributes); Failed != 0)
        return Failed;
    int Failed = Stack != 0 ? pthread_attr_setstacksize(&Attributes, Stack) : 0;
    pthread_t Thread{};
    if (Failed == 0)
        Failed = pthread_create(&Thread, &Attributes, &Enter, Owned.get());
    pthread_attr_destroy(&Attributes);
    if (Failed != 0)
        return Failed;
    // Ownership passes to the thread only once it exists; on any failure, Owned frees Body here.
    Owned.release();
    List.push_back(Thread);
    return 0;
}

void TThreadList::JoinAll()
{
    for (const pthread_t Thread : List)
        pthread_join(Thread, nullptr);
    List.clear();
}

TReserve::TReserve(std::size_t Size)
    : Size(Size), At(mmap(nullptr, Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
{
}

void TReserve::Release()
{
    if (At != MAP_FAILED)
        munmap(At, Size);
    // A second Release, such as the destructor's after an explicit call, unmaps nothing.
    At = MAP_FAILED;
}

}  // namespace wavpeek::collection
