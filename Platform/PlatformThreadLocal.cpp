/*
 * Wraps a POSIX thread-specific key, so each thread sees its own value, null until it sets one.
 */
#include "Platform/PlatformThreadLocal.h"

#include <pthread.h>

PlatformThreadLocal* PlatformThreadLocal::allocate()
{
    pthread_key_t key;
    // Without a destructor function, a thread's value is not freed when it ends.
    if (pthread_key_create(&key, nullptr) != 0)
        return nullptr;
    auto* slot = new PlatformThreadLocal();
    slot->_key = key;
    return slot;
}

PlatformThreadLocal::~PlatformThreadLocal()
{
    pthread_key_delete(_key);
}

void* PlatformThreadLocal::get() const
{
    return pthread_getspecific(_key);
}

void PlatformThreadLocal::set(void* value)
{
    pthread_setspecific(_key, value);
}
