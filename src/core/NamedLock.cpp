/*
 * FDepth counts the held levels of the recursive mutex, so isLocked can answer without locking.
 */
#include "NamedLock.h"

TLightWeightLock::TLightWeightLock(QString name) : FName(std::move(name)) {}

void TLightWeightLock::BeginWrite() {
    FLock.lock();
    FDepth.fetch_add(1, std::memory_order_acq_rel);
}

void TLightWeightLock::EndWrite() {
    FDepth.fetch_sub(1, std::memory_order_acq_rel);
    FLock.unlock();
}
