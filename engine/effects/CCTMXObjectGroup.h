#pragma once
// A named group of free objects of a tile map. Each object is a dictionary: "name" and "type" (strings, when
// given), "x" and "y" (integers, pixels, y counted upwards from the map's bottom to the object's bottom edge),
// "width" and "height" (the file's strings), and the object's own properties.

#include <string>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class CCTMXObjectGroup : public os::Object {
 public:
  static CCTMXObjectGroup* objectGroup() {
    return os::create<CCTMXObjectGroup>([](CCTMXObjectGroup*) { return true; });
  }

  // The first object, in file order, whose "name" is the name; null when none.
  const os::ValueDictionary* objectNamed(const std::string& name) const;
  // The group's property, or a null value.
  const os::Value& propertyNamed(const std::string& name) const { return properties_.get(name); }

  const std::string& groupName() const { return groupName_; }
  void setGroupName(const std::string& name) { groupName_ = name; }
  CGPoint positionOffset() const { return positionOffset_; }
  void setPositionOffset(CGPoint offset) { positionOffset_ = offset; }
  std::vector<os::ValueDictionary>& objects() { return objects_; }
  const std::vector<os::ValueDictionary>& objects() const { return objects_; }
  os::ValueDictionary& properties() { return properties_; }
  const os::ValueDictionary& properties() const { return properties_; }

 private:
  std::string groupName_;
  CGPoint positionOffset_ = CGPointZero;
  std::vector<os::ValueDictionary> objects_;
  os::ValueDictionary properties_;
};
