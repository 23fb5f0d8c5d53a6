/*
 * Implements Lock with a default-attribute pthread mutex built in place inside the object's fixed
 * 64-byte buffer; each method forwards to the matching pthread call and ignores its result.
 */
#include "platform/lock.h"

#include <pthread.h>

namespace rdstmc::platform {

// Stops the build on any system whose mutex would overrun the buffer.
static_assert(sizeof(pthread_mutex_t) <= 64, "Lock storage too small for pthread_mutex_t");

static pthread_mutex_t* Native(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

Lock::Lock() { pthread_mutex_init(Native(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(Native(storage_)); }
void Lock::Acquire() { pthread_mutex_lock(Native(storage_)); }
// Trylock returns 0 only when it took the mutex; busy or any error gives false.
bool Lock::TryAcquire() { return pthread_mutex_trylock(Native(storage_)) == 0; }
void Lock::Release() { pthread_mutex_unlock(Native(storage_)); }

}  // namespace rdstmc::platform
