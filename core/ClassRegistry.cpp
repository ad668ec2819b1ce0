/*
 * Maps the run-time class of an object to a number and that number back to a function that makes
 * such an object. Register fills both maps together, while GetClassId and Create each search one
 * of them and report a miss by value.
 */
#include "core/ClassRegistry.h"

#include "core/TaggedArchive.h"

#include <typeinfo>

void CClassRegistry::Register(int32_t classId, Creator creator) {
    if (!creator)
        return;
    CArchivable* prototype = creator();
    if (!prototype)
        return;
    const std::type_index type(typeid(*prototype));
    // Taking and dropping one reference destroys the prototype through its own counting, so its
    // type has to be read before this.
    prototype->AddRef();
    prototype->Release();

    // Keep the two maps one-to-one, so that a written class id always reads
    // back as the class that wrote it.
    if (auto old = classIds.find(type); old != classIds.end() && old->second != classId)
        entries.erase(old->second);
    if (auto old = entries.find(classId); old != entries.end() && old->second.type != type)
        classIds.erase(old->second.type);

    classIds.insert_or_assign(type, classId);
    entries.insert_or_assign(classId, SEntry{creator, type});
}

int32_t CClassRegistry::GetClassId(const CArchivable& object) const {
    auto it = classIds.find(std::type_index(typeid(object)));
    return it == classIds.end() ? -1 : it->second;
}

CArchivable* CClassRegistry::Create(int32_t classId) const {
    auto it = entries.find(classId);
    return it == entries.end() ? nullptr : it->second.creator();
}

CClassRegistry& GetClassRegistry() {
    static CClassRegistry registry;
    return registry;
}
