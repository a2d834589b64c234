/*
 * Looks up a free object by name with a linear scan, passing over objects whose "name" is absent
 * or not a string.
 */
#include "engine/effects/CCTMXObjectGroup.h"

const os::ValueDictionary* CCTMXObjectGroup::objectNamed(const std::string& name) const {
  for (const os::ValueDictionary& object : objects_) {
    const os::Value* value = object.find("name");
    if (value && value->isString() && value->string() == name) return &object;
  }
  return nullptr;
}
