/*
 * Non-copyable root for the sync wrappers; only subclasses construct it, and deleting through it
 * is defined.
 */
#pragma once

namespace zorSync {

class CzorSyncObject {
public:
    CzorSyncObject(const CzorSyncObject&) = delete;
    CzorSyncObject& operator=(const CzorSyncObject&) = delete;
    virtual ~CzorSyncObject() = default;

protected:
    CzorSyncObject() = default;
};

}  // namespace zorSync
